import { useEffect, useMemo } from "preact/hooks";
import { CloudSessionContext, type CloudSyncs, HouseholdGate, usePendingInviteJoiner, useSyncerView } from "../cloud";
import { type DocumentHolder, useDocument } from "../state/holder";
import { endHouseholdMode, startHouseholdMode } from "../state/sharing";
import { Frame } from "./Frame";
import { catchUp } from "./features";

/** The root: reads the one document and the synchronisers' state, and chooses what the window shows. */
export function App({ holder, syncs }: { holder: DocumentHolder; syncs: CloudSyncs }) {
  const doc = useDocument(holder);
  const { update } = holder;
  const householdSync = useSyncerView(syncs.household);
  const backupSync = useSyncerView(syncs.backup);
  const joiner = usePendingInviteJoiner(update, householdSync.user, householdSync.setHousehold);
  const { user, setHousehold } = householdSync;
  const session = useMemo(() => ({ user, householdChanged: setHousehold }), [user, setHousehold]);

  // The recurring pass: once after the first display and again whenever household mode switches
  // on or off, never on a change of date while the program stays open. A pass that posts nothing
  // returns the same document, so nothing is saved.
  const householdMode = doc.sharing.active;
  useEffect(() => {
    update((d) => catchUp(d, new Date()));
  }, [update, householdMode]);

  if (householdMode) {
    if (householdSync.loading) {
      return <div class="grid min-h-screen place-items-center text-sm text-slate-500">Loading...</div>;
    }
    if (!householdSync.user || !householdSync.household) {
      return (
        <HouseholdGate
          user={householdSync.user}
          onHouseholdReady={householdSync.setHousehold}
          onExit={() => update(endHouseholdMode)}
        />
      );
    }
  }
  return (
    <CloudSessionContext.Provider value={session}>
      <Frame
        doc={doc}
        update={update}
        householdSync={householdSync}
        backupSync={backupSync}
        joiner={joiner}
        onStartHouseholdMode={() => update(startHouseholdMode)}
      />
    </CloudSessionContext.Provider>
  );
}
