import { render } from "preact";
import { startCloudSyncs, syncBaseStore } from "../cloud";
import { StorageContext } from "../data/context";
import type { DocumentHolder } from "../state/holder";
import type { DocumentStorage } from "../state/storage";
import { App } from "./App";

/** Starts the cloud's synchronisers and draws the program into `root`. */
export function mountProgram(root: HTMLElement, storage: DocumentStorage, holder: DocumentHolder): void {
  const syncs = startCloudSyncs(holder, syncBaseStore(storage.item("sync-base")));
  render(
    <StorageContext.Provider value={storage}>
      <App holder={holder} syncs={syncs} />
    </StorageContext.Provider>,
    root,
  );
}
