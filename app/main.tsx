import { render } from "preact";
import { createDocumentHolder } from "./state/holder";
import { StateStore } from "./state/store";
import { App } from "./ui/App";
import "./ui/styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Kinloom: #root element not found in index.html");

const holder = createDocumentHolder(new StateStore(() => window.localStorage));

render(<App holder={holder} />, root);
