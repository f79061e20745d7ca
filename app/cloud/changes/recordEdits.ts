import type { DocumentHolder } from "../../state/holder";
import type { Clock } from "../types";
import { diffDocuments } from "./change";
import { recordEdit, storedLink, withLink } from "./link";

/**
 * Records every edit of the document in its household link, in the same write as the edit itself,
 * whether or not the household is being synchronised right now: an edit made offline, or in local
 * mode before going back to the household, still reaches it. A change that brings a new link with it
 * is the synchroniser's own (a pull, a row from elsewhere), not an edit.
 */
export function recordEdits(holder: Pick<DocumentHolder, "intercept">, clock: Pick<Clock, "now">, newId: () => string) {
  return holder.intercept((before, after) => {
    const link = storedLink(after);
    if (!link || link.version === 0 || after.sharing.link !== before.sharing.link) return after;
    const effects = diffDocuments(before, after);
    return effects.length === 0 ? after : withLink(after, recordEdit(link, effects, clock.now(), newId));
  });
}
