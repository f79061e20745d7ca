import { useCallback, useEffect, useState } from "preact/hooks";
import { InlineConfirm } from "../kit/InlineConfirm";
import { failureText } from "./failureText";
import { type HouseholdMember, listMembers, removeMember, renewInviteCode } from "./households";
import { useCloudSession } from "./session";
import type { Household } from "./types";

const TINY = "text-xs font-medium transition disabled:cursor-not-allowed disabled:opacity-50";
const QUIET = `${TINY} text-slate-500 hover:text-slate-800`;

/** The creator's controls in the household box: the members, with removal, and a new invite code. */
export function HouseholdControls({ household }: { household: Household }) {
  const { user } = useCloudSession();
  if (!user || !household.created_by || household.created_by !== user.id) return null;
  return <CreatorControls household={household} userId={user.id} />;
}

type View = "idle" | "members" | "renewing";

function CreatorControls({ household, userId }: { household: Household; userId: string }) {
  const { householdChanged } = useCloudSession();
  const [view, setView] = useState<View>("idle");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const renew = async () => {
    setBusy(true);
    setError(null);
    try {
      const renewed = await renewInviteCode(household);
      householdChanged(renewed);
      setNotice(`New invite code: ${renewed.invite_code}`);
      setView("idle");
    } catch (failure) {
      setError(failureText(failure, "Could not make a new invite code."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="mt-3 border-t border-slate-200 pt-2">
      {view === "renewing" ? (
        <InlineConfirm
          question="Make a new invite code? The current one stops working; members stay."
          confirmLabel="Yes, new code"
          busyLabel="Making..."
          busy={busy}
          tone="brand"
          error={error}
          onConfirm={() => void renew()}
          onCancel={() => setView("idle")}
        />
      ) : (
        <div class="flex gap-3">
          <button
            type="button"
            aria-expanded={view === "members"}
            onClick={() => setView(view === "members" ? "idle" : "members")}
            class={QUIET}
          >
            {view === "members" ? "Hide members" : "Show members"}
          </button>
          <button
            type="button"
            onClick={() => {
              setError(null);
              setNotice(null);
              setView("renewing");
            }}
            class={QUIET}
          >
            New invite code
          </button>
        </div>
      )}
      {notice && view === "idle" && <p class="mt-1 text-xs text-slate-600">{notice}</p>}
      {view === "members" && <MemberList household={household} userId={userId} />}
    </div>
  );
}

function MemberList({ household, userId }: { household: Household; userId: string }) {
  const { householdChanged } = useCloudSession();
  const [members, setMembers] = useState<HouseholdMember[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<HouseholdMember | null>(null);
  const [removing, setRemoving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setMembers(await listMembers(household.id));
      setLoadError(null);
    } catch (failure) {
      setLoadError(failureText(failure, "Could not load members."));
    }
  }, [household.id]);
  useEffect(() => {
    void load();
  }, [load]);

  const remove = async (member: HouseholdMember) => {
    setRemoving(true);
    setError(null);
    try {
      const renewed = await removeMember(household.id, member.userId);
      if (renewed) householdChanged(renewed);
      setConfirming(null);
      await load();
    } catch (failure) {
      setError(failureText(failure, "Could not remove member."));
    } finally {
      setRemoving(false);
    }
  };

  if (loadError) return <p class="mt-1 text-xs text-rose-600">{loadError}</p>;
  if (!members) return <p class="mt-1 text-xs text-slate-400">Loading...</p>;
  const label = (member: HouseholdMember) => member.email ?? "A member";
  return (
    <div class="mt-2">
      <ul aria-label="Members" class="flex flex-col gap-1">
        {members.map((member) => (
          <li key={member.userId} class="flex items-center justify-between gap-2 text-xs text-slate-700">
            <span class="min-w-0 truncate">
              {label(member)}
              {member.userId === userId && <span class="text-slate-400"> (you)</span>}
            </span>
            {member.userId !== userId && (
              <button
                type="button"
                aria-label={`Remove ${label(member)}`}
                disabled={removing}
                onClick={() => {
                  setError(null);
                  setConfirming(member);
                }}
                class={`${TINY} shrink-0 text-slate-500 hover:text-rose-600 hover:underline`}
              >
                Remove
              </button>
            )}
          </li>
        ))}
      </ul>
      {confirming && (
        <div class="mt-2">
          <InlineConfirm
            question={`Remove ${label(confirming)}? They lose access at once, the invite code changes, and they cannot join again until you invite them.`}
            confirmLabel="Yes, remove"
            busyLabel="Removing..."
            busy={removing}
            error={error}
            onConfirm={() => void remove(confirming)}
            onCancel={() => setConfirming(null)}
          />
        </div>
      )}
    </div>
  );
}
