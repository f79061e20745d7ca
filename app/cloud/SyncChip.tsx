import type { HouseholdSyncStatus } from "./householdSync";

interface Props {
  status: HouseholdSyncStatus;
  onToggleInviteCode: () => void;
}

/** The household's sync state; a tap shows or hides the invite code in the sidebar's box. */
export function SyncChip({ status, onToggleInviteCode }: Props) {
  return (
    <button
      type="button"
      title="Tap to show / hide invite code"
      onClick={onToggleInviteCode}
      class="rounded-full bg-emerald-50 px-2 py-0.5 text-[10px] font-bold tracking-wide text-emerald-700 uppercase hover:bg-emerald-100"
    >
      {status === "syncing" ? "Syncing" : "Synced"}
    </button>
  );
}
