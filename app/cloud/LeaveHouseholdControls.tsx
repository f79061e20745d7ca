import { useState } from "preact/hooks";
import { InlineConfirm } from "../kit/InlineConfirm";
import { signOut } from "./auth";
import { failureText } from "./failureText";

/** "Leave household" with its confirmation, and "Sign out", under a thin divider. */
export function LeaveHouseholdControls({ leave }: { leave: () => Promise<void> }) {
  const [confirming, setConfirming] = useState(false);
  const [leaving, setLeaving] = useState(false);
  // Kept until the next attempt, so reopening the confirmation shows it again.
  const [error, setError] = useState<string | null>(null);

  const confirmLeave = async () => {
    setLeaving(true);
    setError(null);
    try {
      // On success household mode ends and these controls go away with the box.
      await leave();
    } catch (failure) {
      setError(failureText(failure, "Could not leave household."));
      setLeaving(false);
    }
  };

  const tiny = "text-xs font-medium transition disabled:cursor-not-allowed disabled:opacity-50";
  return (
    <div class="mt-3 border-t border-slate-200 pt-2">
      {confirming ? (
        <InlineConfirm
          question="Leave this household? You'll keep your local data and can join or create another one."
          confirmLabel="Yes, leave"
          busyLabel="Leaving..."
          busy={leaving}
          error={error}
          onConfirm={() => void confirmLeave()}
          onCancel={() => setConfirming(false)}
        />
      ) : (
        <div class="flex gap-3">
          <button
            type="button"
            onClick={() => setConfirming(true)}
            class={`${tiny} text-slate-500 hover:text-rose-600 hover:underline`}
          >
            Leave household
          </button>
          <button type="button" onClick={() => void signOut()} class={`${tiny} text-slate-500 hover:text-slate-800`}>
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}
