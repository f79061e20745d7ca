import { useState } from "preact/hooks";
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
        <div>
          <p class="text-xs text-slate-600">
            Leave this household? You'll keep your local data and can join or create another one.
          </p>
          <div class="mt-2 flex gap-3">
            <button
              type="button"
              disabled={leaving}
              onClick={() => void confirmLeave()}
              class={`${tiny} font-semibold text-rose-600 hover:underline`}
            >
              {leaving ? "Leaving..." : "Yes, leave"}
            </button>
            <button
              type="button"
              disabled={leaving}
              onClick={() => setConfirming(false)}
              class={`${tiny} text-slate-500 hover:text-slate-800`}
            >
              Cancel
            </button>
          </div>
          {error && <p class="mt-1 text-xs text-rose-600">{error}</p>}
        </div>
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
