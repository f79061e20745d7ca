import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";
import preact from "@preact/preset-vite";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig, type Plugin, type Rolldown } from "vite";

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

// What the window must fetch, decompress and run before the first page: the entry, which reads the
// document and titles the window, and the program it asks for at once (app/main.tsx). index.html
// asks for that program beside the entry rather than after it. The rest of the code comes when its
// part is first shown (app/kit/onDemand.tsx). A production build past the budget fails; other
// builds (NODE_ENV=test, say) carry libraries' checks that never ship.
const START_SCRIPT_BUDGET = 40 * 1024;

function startChunks(bundle: Rolldown.OutputBundle): Rolldown.OutputChunk[] {
  const chunks = Object.values(bundle).filter((file): file is Rolldown.OutputChunk => file.type === "chunk");
  const entry = chunks.find((chunk) => chunk.isEntry);
  if (!entry) return [];
  return [entry, ...chunks.filter((chunk) => entry.dynamicImports.includes(chunk.fileName))];
}

function startScript(): Plugin {
  let production = true;
  return {
    name: "kinloom-start-script",
    apply: "build",
    configResolved(config) {
      production = config.isProduction;
    },
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        if (!bundle) return;
        const [, ...program] = startChunks(bundle);
        return program.map((chunk) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `./${chunk.fileName}` },
          injectTo: "head" as const,
        }));
      },
    },
    generateBundle(_options, bundle) {
      if (!production) return;
      const sizes = startChunks(bundle).map(
        (chunk) =>
          [
            chunk.fileName,
            brotliCompressSync(chunk.code, {
              params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
            }).length,
          ] as const,
      );
      const total = sizes.reduce((sum, [, size]) => sum + size, 0);
      const figure = `${sizes.map(([name, size]) => `${name} ${(size / 1024).toFixed(1)}`).join(" + ")} = ${(total / 1024).toFixed(1)} KiB Brotli`;
      if (total > START_SCRIPT_BUDGET) this.error(`start script ${figure}, past the start's budget of 40 KiB`);
      console.info(`start script ${figure} (budget 40 KiB)`);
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
  plugins: [preact(), tailwindcss(), copyStaticFiles(), startScript()],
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
