import { useLayoutEffect, useState } from "preact/hooks";
import type { DocumentHolder } from "../state/holder";
import { BackupSync, backupCloud } from "./backupSync";
import { recordEdits } from "./changes/recordEdits";
import { getCloudClient } from "./client";
import { HouseholdSync, householdCloud } from "./householdSync";
import type { SyncBaseStore } from "./syncBase";
import type { SyncerBase } from "./syncer";
import { systemClock } from "./types";
import { watchCloudUser } from "./userWatcher";

/** The two synchronisers of the run; exactly one of them is at work, as `sharing.active` says. */
export interface CloudSyncs {
  household: HouseholdSync;
  backup: BackupSync;
  dispose(): void;
}

/** Starts both synchronisers beside the holder: they follow it, and the signed-in user, on their own. */
export function startCloudSyncs(holder: DocumentHolder, bases: SyncBaseStore): CloudSyncs {
  const endRecording = recordEdits(holder, systemClock, () => crypto.randomUUID());
  const household = new HouseholdSync(householdCloud, systemClock, holder, bases);
  const backup = new BackupSync(backupCloud, systemClock, holder, bases);
  const endWatch = watchCloudUser(
    getCloudClient,
    (view) => {
      household.setUser(view);
      backup.setUser(view);
    },
    systemClock,
  );
  // Back on the network: a request waiting out its back-off goes now.
  const retry = () => {
    household.retryNow();
    backup.retryNow();
  };
  window.addEventListener("online", retry);
  return {
    household,
    backup,
    dispose() {
      window.removeEventListener("online", retry);
      endWatch();
      endRecording();
      household.dispose();
      backup.dispose();
    },
  };
}

/** A synchroniser's view for a component, which redraws whenever it changes. */
export function useSyncerView<View>(syncer: SyncerBase<View>): View {
  const [, setRedraws] = useState(0);
  useLayoutEffect(() => syncer.subscribe(() => setRedraws((n) => n + 1)), [syncer]);
  return syncer.view;
}
