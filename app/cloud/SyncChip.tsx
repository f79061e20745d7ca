import type { HouseholdSyncStatus } from "./householdSync";

interface Props {
  status: HouseholdSyncStatus;
  /** None for a member who is not the creator: there is no code to show. */
  onToggleInviteCode?: () => void;
}

/** "Synced" only while everything made here is in the cloud as far as this device knows. */
export function syncChipLabel(status: HouseholdSyncStatus): string {
  if (status === "syncing") return "Syncing";
  return status === "error" || status === "offline" ? "Not synced" : "Synced";
}

/** The household's sync state; for the creator, a tap shows or hides the invite code in the sidebar's box. */
export function SyncChip({ status, onToggleInviteCode }: Props) {
  const unsynced = status === "error" || status === "offline";
  return (
    <button
      type="button"
      title={onToggleInviteCode && "Tap to show / hide invite code"}
      onClick={onToggleInviteCode}
      class={`rounded-full px-2 py-0.5 text-[10px] font-bold tracking-wide uppercase ${
        unsynced
          ? "bg-amber-50 text-amber-800 hover:bg-amber-100"
          : "bg-emerald-50 text-emerald-700 hover:bg-emerald-100"
      }`}
    >
      {syncChipLabel(status)}
    </button>
  );
}
