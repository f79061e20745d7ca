import { useEffect } from "preact/hooks";
import { useBackupSync } from "../cloud/backupSync";
import { HouseholdGate } from "../cloud/HouseholdGate";
import { useHouseholdSync } from "../cloud/householdSync";
import { usePendingInviteJoiner } from "../cloud/pendingInvite";
import { postRecurringTransactions } from "../money/recurring";
import { type DocumentHolder, useDocument } from "../state/holder";
import { documentTitle } from "./documentTitle";
import { Frame } from "./Frame";

/** The root: reads the one document, runs the cloud synchronisers and chooses what the window shows. */
export function App({ holder }: { holder: DocumentHolder }) {
  const doc = useDocument(holder);
  const { update } = holder;
  // One of each for the whole run; each looks at `sharing.active` to know whether it is at work.
  const householdSync = useHouseholdSync(doc, update);
  const backupSync = useBackupSync(doc, update);
  const joiner = usePendingInviteJoiner(update, householdSync.setHousehold);

  // Kept up whatever the mode shows; the host's window title follows the page title.
  useEffect(() => {
    document.title = documentTitle(doc.reminders);
  }, [doc.reminders]);

  // The recurring pass: once after the first display and again whenever household mode switches
  // on or off, never on a change of date while the program stays open. A pass that posts nothing
  // returns the same document, so nothing is saved.
  const householdMode = doc.sharing.active;
  useEffect(() => {
    update((d) => postRecurringTransactions(d, new Date()));
  }, [update, householdMode]);

  // Switching either way drops any household id; joining sets it again.
  const setHouseholdMode = (active: boolean) => update((d) => ({ ...d, sharing: { active } }));

  if (householdMode) {
    if (householdSync.loading) {
      return <div class="grid min-h-screen place-items-center text-sm text-slate-500">Loading...</div>;
    }
    if (!householdSync.user || !householdSync.household) {
      return (
        <HouseholdGate
          user={householdSync.user}
          onHouseholdReady={householdSync.setHousehold}
          onExit={() => setHouseholdMode(false)}
        />
      );
    }
  }
  return (
    <Frame
      doc={doc}
      update={update}
      householdSync={householdSync}
      backupSync={backupSync}
      joiner={joiner}
      onStartHouseholdMode={() => setHouseholdMode(true)}
    />
  );
}
