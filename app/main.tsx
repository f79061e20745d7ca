import { followDocumentTitle } from "./frame/documentTitle";
import { createDocumentHolder } from "./state/holder";
import { openDocumentStorage } from "./state/storage";
import { StateStore } from "./state/store";
import "./kit/styles.css";

// Marks for the benchmarks: the script starts, and (below) the first screen with the data is
// rendered, then drawn.
performance.mark("kinloom:script");

const root = document.getElementById("root");
if (!root) throw new Error("Kinloom: #root element not found in index.html");
const mount = root;

// The screens' code arrives while the document is read; the title needs only the document.
const programCode = import("./frame/mount");

openDocumentStorage().then(
  async (storage) => {
    const holder = createDocumentHolder(new StateStore(storage));
    followDocumentTitle(holder);
    // A change not yet handed to the storage goes with the page, and the host's close waits for it.
    addEventListener("pagehide", () => holder.flush());
    if (storage.inDataFolder) {
      Object.assign(globalThis, {
        // The host's close: false keeps the window open, once, for a change that could not be written.
        kinloomFlush: () => {
          holder.flush();
          return storage.closing();
        },
      });
    }
    // WebKit hands a new title to the window only once the task that set it ends, so the first
    // screen is drawn in a later task rather than holding the title back.
    let program: typeof import("./frame/mount");
    try {
      [program] = await Promise.all([programCode, new Promise((next) => setTimeout(next, 0))]);
    } catch (error) {
      // Only a page opened in a browser fetches this code over a network; the window carries it.
      console.error("Kinloom: cannot load the program's screens", error);
      mount.textContent = `Kinloom could not load its screens, so it has not started: ${String(error)}. Reload the page to try again.`;
      return;
    }
    program.mountProgram(mount, storage, holder);
    performance.mark("kinloom:rendered");
    requestAnimationFrame(() => setTimeout(() => performance.mark("kinloom:drawn"), 0));
  },
  (error: unknown) => {
    // Starting from an empty document here would overwrite the family's data at the first change.
    console.error("Kinloom: cannot read the data folder", error);
    mount.textContent = `Kinloom cannot read its data folder, so it has not started: ${String(error)}`;
  },
);
