// What the rest of the page uses of the cloud: the frame's chips, boxes and gate, and the start of syncing.
import { later } from "../kit/onDemand";

export { AccountChip } from "./AccountChip";
export type { BackupSyncView } from "./backupSync";
export type { HouseholdSyncView } from "./householdSync";
export { MemberInvitations } from "./MemberInvitations";
export { type PendingInviteJoiner, usePendingInviteJoiner } from "./pendingInvite";
export { ReplacedNotice } from "./ReplacedNotice";
export { SyncChip } from "./SyncChip";
export { CloudSessionContext } from "./session";
export { syncBaseStore } from "./syncBase";
export { type CloudSyncs, startCloudSyncs, useSyncerView } from "./syncs";

// Shown only in household mode, so fetched when first drawn rather than carried by every start.
export const HouseholdBox = later(() => import("./HouseholdBox").then((m) => m.HouseholdBox));
export const CompactHouseholdBox = later(() => import("./HouseholdBox").then((m) => m.CompactHouseholdBox));
export const HouseholdGate = later(() => import("./HouseholdGate").then((m) => m.HouseholdGate));
