import type { DocumentHolder } from "../state/holder";
import type { Reminder } from "../state/types";

/** The page title: the count of open reminders in front of the product name while any are open. */
export function documentTitle(reminders: readonly Pick<Reminder, "done">[]): string {
  const open = reminders.filter((r) => !r.done).length;
  return open > 0 ? `(${open}) Kinloom` : "Kinloom";
}

/**
 * Keeps the page's title, and with it the window's, on the holder's document: from the moment the
 * document is read, before the first screen is drawn, and after every change to its reminders.
 */
export function followDocumentTitle(
  holder: Pick<DocumentHolder, "current" | "subscribe">,
  page: { title: string } = document,
): () => void {
  let shown: readonly Reminder[] | null = null;
  const show = () => {
    const { reminders } = holder.current;
    if (reminders === shown) return;
    shown = reminders;
    page.title = documentTitle(reminders);
  };
  show();
  return holder.subscribe(show);
}
