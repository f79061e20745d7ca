import { useState } from "preact/hooks";
import { Icon } from "../kit/Icon";
import { later } from "../kit/onDemand";
import type { BackupSyncView } from "./backupSync";
import type { PendingInviteJoiner } from "./pendingInvite";

// Fetched once the chip is drawn, after the first page.
const AccountDialog = later(() => import("./AccountDialog").then((m) => m.AccountDialog));

interface Props {
  backup: BackupSyncView;
  join: PendingInviteJoiner;
  onStartHouseholdMode: () => void;
  /** The latest changes could not be written on this device. */
  unsaved: boolean;
}

function chipLabel(backup: BackupSyncView, unsaved: boolean): string {
  if (!backup.user) return unsaved ? "Not saved on this device" : "Saved on this device";
  if (backup.status === "syncing") return "Backing up...";
  return backup.status === "error" || backup.status === "offline" ? "Not backed up yet" : "Backed up";
}

/**
 * Local mode's account line at the foot of the navigation. It owns its dialog, whose state
 * therefore lasts as long as the chip is on screen, not just while the dialog is open.
 */
export function AccountChip({ backup, join, onStartHouseholdMode, unsaved }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        onClick={() => setOpen(true)}
        class="flex w-full items-center gap-2 rounded-xl px-2 py-2 text-left text-xs text-slate-500 transition hover:bg-slate-50"
      >
        <Icon name="cloud" size={16} class="shrink-0" />
        <span class="min-w-0 flex-1">{chipLabel(backup, unsaved)}</span>
        {!backup.user && <span class="shrink-0 font-semibold text-brand-700">Back up / Join</span>}
      </button>
      <AccountDialog
        open={open}
        onClose={() => setOpen(false)}
        backup={backup}
        join={join}
        onStartHouseholdMode={onStartHouseholdMode}
      />
    </>
  );
}
