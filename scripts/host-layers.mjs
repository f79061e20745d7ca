// The host's library (src/lib) stays free of the windowing layer: it builds and is tested without GTK, and
// platform/gtk builds on it, never the reverse. Fails naming each include that breaks this.
// Usage: node scripts/host-layers.mjs [source root, default src]

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

const root = resolve(process.argv[2] ?? join(import.meta.dirname, "..", "src"));
const library = join(root, "lib");
const platform = join(root, "platform");

const SOURCE = /\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|ipp)$/;
const INCLUDE = /^\s*#\s*include\s*([<"])([^>"]*)[>"]/;
// The GTK stack's headers, by their first path segment or as bare files: GTK, GDK, WebKitGTK, libsoup, GLib.
const GTK_DIRECTORIES = new Set([
  "gtk",
  "gdk",
  "gdk-pixbuf",
  "webkit",
  "webkit2",
  "webkitgtk",
  "jsc",
  "libsoup",
  "glib",
  "gio",
  "gobject",
]);
const GTK_FILES = new Set(["glib.h", "glib-object.h", "glib-unix.h", "gmodule.h"]);

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return entry.isFile() && SOURCE.test(entry.name) ? [path] : [];
  });
}

function within(path, dir) {
  return path === dir || path.startsWith(dir + sep);
}

/** Why this include does not belong in the library, or undefined when it does. */
function refusal(file, bracket, target) {
  const segments = target.split("/").filter((segment) => segment !== "" && segment !== ".");
  if (segments.includes("platform")) return "reaches platform/";
  // A quoted include is looked up beside the file first, then from the source root.
  if (bracket === '"' && [resolve(dirname(file), target), resolve(root, target)].some((at) => within(at, platform))) {
    return "reaches platform/";
  }
  if (GTK_DIRECTORIES.has(segments[0]) || (segments.length === 1 && GTK_FILES.has(segments[0]))) {
    return "is a GTK, WebKit, libsoup or GLib header";
  }
  return undefined;
}

const problems = [];
for (const file of sources(library)) {
  readFileSync(file, "utf8")
    .split(/\r?\n/)
    .forEach((line, index) => {
      const include = INCLUDE.exec(line);
      if (!include) return;
      const [, bracket, target] = include;
      const why = refusal(file, bracket, target);
      if (why) {
        const closing = bracket === "<" ? ">" : '"';
        problems.push(`${relative(process.cwd(), file)}:${index + 1}: ${bracket}${target}${closing} ${why}`);
      }
    });
}

if (problems.length > 0) {
  console.error("The host's library (src/lib) must not include the GTK layer or its toolkit:");
  for (const problem of problems) console.error(`  ${problem}`);
  console.error("Move such code to src/platform/gtk, or pass what it needs in from there.");
  process.exit(1);
}
