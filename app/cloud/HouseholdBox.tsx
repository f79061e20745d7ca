import { CalendarAddressControls } from "./CalendarAddressControls";
import { HouseholdControls } from "./HouseholdControls";
import type { HouseholdSyncStatus } from "./householdSync";
import { LeaveHouseholdControls } from "./LeaveHouseholdControls";
import { SyncChip } from "./SyncChip";
import type { Household } from "./types";

interface Props {
  household: Household;
  status: HouseholdSyncStatus;
  leave: () => Promise<void>;
  /** Whether the invite code is shown; the frame keeps it, since the narrow top bar's chip toggles it too. */
  revealed: boolean;
  onToggleInviteCode: () => void;
}

function InviteLine({ code }: { code: string }) {
  return (
    <p class="mt-1 text-xs text-slate-600">
      Invite: <span class="font-bold tracking-[0.2em] text-slate-900">{code}</span>
    </p>
  );
}

/** What a member who did not create the household is told instead of a code, once the cloud has answered. */
function CreatorInvites({ household }: { household: Household }) {
  if (household.created_by === undefined) return null;
  return <p class="mt-1 text-xs text-slate-600">{CREATOR_INVITES}</p>;
}

export const CREATOR_INVITES = "The household's creator invites new members.";

/**
 * The sidebar's household box: name, sync chip, the invite code behind a reveal step, the creator's controls,
 * the calendar address for phones, leave and sign out.
 */
export function HouseholdBox({ household, status, leave, revealed, onToggleInviteCode }: Props) {
  const inviteCode = household.invite_code;
  return (
    <section aria-label="Household" class="rounded-xl bg-slate-50 p-3">
      <div class="flex items-center justify-between gap-2">
        <span class="text-[10px] font-semibold tracking-wider text-slate-400 uppercase">Household</span>
        <SyncChip status={status} onToggleInviteCode={inviteCode ? onToggleInviteCode : undefined} />
      </div>
      <p class="mt-1 truncate text-sm font-semibold text-slate-900">{household.name}</p>
      {!inviteCode ? (
        <CreatorInvites household={household} />
      ) : revealed ? (
        <InviteLine code={inviteCode} />
      ) : (
        <button
          type="button"
          onClick={onToggleInviteCode}
          class="mt-1 text-xs font-medium text-brand-700 hover:underline"
        >
          Show invite code
        </button>
      )}
      <HouseholdControls household={household} />
      <CalendarAddressControls household={household} />
      <LeaveHouseholdControls leave={leave} />
    </section>
  );
}

/** The drawer's household box: shows the code to the creator without a reveal step. */
export function CompactHouseholdBox({ household, leave }: Pick<Props, "household" | "leave">) {
  const inviteCode = household.invite_code;
  return (
    <section aria-label="Household" class="mb-3 rounded-xl bg-slate-50 p-3">
      <span class="text-[10px] font-semibold tracking-wider text-slate-400 uppercase">Household</span>
      <p class="mt-1 truncate text-sm font-semibold text-slate-900">{household.name}</p>
      {inviteCode ? <InviteLine code={inviteCode} /> : <CreatorInvites household={household} />}
      <HouseholdControls household={household} />
      <CalendarAddressControls household={household} />
      <LeaveHouseholdControls leave={leave} />
    </section>
  );
}
