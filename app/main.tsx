import { render } from "preact";
import { createDocumentHolder, type DocumentHolder, useDocument } from "./state/holder";
import { StateStore } from "./state/store";
import "./ui/styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Kinloom: #root element not found in index.html");

const holder = createDocumentHolder(new StateStore(() => window.localStorage));

// Stands in until the navigation frame arrives.
function Placeholder({ holder }: { holder: DocumentHolder }) {
  const doc = useDocument(holder);
  return (
    <main class="grid min-h-screen place-items-center bg-slate-50 text-slate-700">
      <p>
        Kinloom · {doc.members.length} members · {doc.finances.categories.length} budget categories
      </p>
    </main>
  );
}

render(<Placeholder holder={holder} />, root);
