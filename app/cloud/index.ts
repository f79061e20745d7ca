// What the rest of the page uses of the cloud: the frame's chips, boxes and gate, and the start of syncing.
export { AccountChip } from "./AccountChip";
export type { BackupSyncView } from "./backupSync";
export { CompactHouseholdBox, HouseholdBox } from "./HouseholdBox";
export { HouseholdGate } from "./HouseholdGate";
export type { HouseholdSyncView } from "./householdSync";
export { MemberInvitations } from "./MemberInvitations";
export { type PendingInviteJoiner, usePendingInviteJoiner } from "./pendingInvite";
export { ReplacedNotice } from "./ReplacedNotice";
export { SyncChip } from "./SyncChip";
export { CloudSessionContext } from "./session";
export { syncBaseStore } from "./syncBase";
export { type CloudSyncs, startCloudSyncs, useSyncerView } from "./syncs";
