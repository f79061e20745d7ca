import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig, type Plugin } from "vite";

const webDir = fileURLToPath(new URL("./web", import.meta.url));

// The page's companion files live beside index.html and ship unchanged, under their own names.
const STATIC_FILES = ["manifest.json", "icon.svg", "staticwebapp.config.json"];

function copyStaticFiles(): Plugin {
  return {
    name: "kinloom-static-files",
    apply: "build",
    generateBundle() {
      for (const fileName of STATIC_FILES) {
        this.emitFile({ type: "asset", fileName, source: readFileSync(`${webDir}/${fileName}`) });
      }
    },
  };
}

// The cloud settings are fixed when the program is built; both empty means local mode only.
const cloudSettings = {
  "import.meta.env.CLOUD_URL": JSON.stringify(process.env.CLOUD_URL ?? ""),
  "import.meta.env.CLOUD_PUBLIC_KEY": JSON.stringify(process.env.CLOUD_PUBLIC_KEY ?? ""),
};

export default defineConfig({
  root: webDir,
  define: cloudSettings,
  base: "./",
  publicDir: false,
  plugins: [preact(), tailwindcss(), copyStaticFiles()],
  server: { port: 5173, strictPort: true, fs: { allow: [".."] } },
  build: {
    // KINLOOM_DIST_DIR lets parallel work trees build and test without sharing dist/.
    outDir: process.env.KINLOOM_DIST_DIR ?? fileURLToPath(new URL("./dist", import.meta.url)),
    emptyOutDir: true,
    modulePreload: false,
    rollupOptions: {
      output: {
        // supabase-js, loaded on demand by cloud builds, under a name that says what it is.
        chunkFileNames: (chunk) =>
          chunk.moduleIds.some((id) => id.includes("/@supabase/"))
            ? "assets/supabase-[hash].js"
            : "assets/[name]-[hash].js",
      },
    },
  },
});
