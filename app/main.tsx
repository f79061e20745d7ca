import { render } from "preact";
import { localStorageSlot, SYNC_BASE_KEY, syncBaseStore } from "./cloud/syncBase";
import { startCloudSyncs } from "./cloud/syncs";
import { createDocumentHolder } from "./state/holder";
import { StateStore } from "./state/store";
import { App } from "./ui/App";
import "./ui/styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Kinloom: #root element not found in index.html");

const holder = createDocumentHolder(new StateStore(() => window.localStorage));
const syncs = startCloudSyncs(holder, syncBaseStore(localStorageSlot(() => window.localStorage, SYNC_BASE_KEY)));

render(<App holder={holder} syncs={syncs} />, root);
