import { useEffect } from "preact/hooks";
import { postRecurringTransactions } from "../money/recurring";
import { type DocumentHolder, useDocument } from "../state/holder";
import { documentTitle } from "./documentTitle";
import { Frame } from "./Frame";

/** The root: reads the one document and chooses what the window shows. */
export function App({ holder }: { holder: DocumentHolder }) {
  const doc = useDocument(holder);

  // Kept up whatever the mode shows; the host's window title follows the page title.
  useEffect(() => {
    document.title = documentTitle(doc.reminders);
  }, [doc.reminders]);

  // The recurring pass: once after the first display and again whenever household mode switches
  // on or off, never on a change of date while the program stays open. A pass that posts nothing
  // returns the same document, so nothing is saved.
  const householdMode = doc.sharing.active;
  useEffect(() => {
    holder.update((d) => postRecurringTransactions(d, new Date()));
  }, [holder, householdMode]);

  // Mode switch. `sharing.active` selects household mode, which will show a loading text and the
  // household gate until a household is known; the cloud code that decides that is not built yet,
  // so both modes show the frame. The footer slot is where the account chip will go.
  return <Frame doc={doc} update={holder.update} />;
}
