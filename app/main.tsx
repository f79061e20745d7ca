import { render } from "preact";
import { startCloudSyncs, syncBaseStore } from "./cloud";
import { StorageContext } from "./data/context";
import { App } from "./frame/App";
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

openDocumentStorage().then(
  (storage) => {
    const holder = createDocumentHolder(new StateStore(storage));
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
    const syncs = startCloudSyncs(holder, syncBaseStore(storage.item("sync-base")));
    render(
      <StorageContext.Provider value={storage}>
        <App holder={holder} syncs={syncs} />
      </StorageContext.Provider>,
      mount,
    );
    performance.mark("kinloom:rendered");
    requestAnimationFrame(() => setTimeout(() => performance.mark("kinloom:drawn"), 0));
  },
  (error: unknown) => {
    // Starting from an empty document here would overwrite the family's data at the first change.
    console.error("Kinloom: cannot read the data folder", error);
    mount.textContent = `Kinloom cannot read its data folder, so it has not started: ${String(error)}`;
  },
);
