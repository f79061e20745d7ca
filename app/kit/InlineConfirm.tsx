import type { ComponentChildren } from "preact";

interface Props {
  question: ComponentChildren;
  /** The confirming button's text, and its text while the action runs. */
  confirmLabel: string;
  busyLabel: string;
  busy: boolean;
  /** Rose for an action that takes something away; brand for one that only replaces. */
  tone?: "danger" | "brand";
  /** The last attempt's failure, shown under the buttons until the next attempt. */
  error: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}

const TINY = "text-xs font-medium transition disabled:cursor-not-allowed disabled:opacity-50";

/**
 * A question asked in place, inside a small panel, for an action that talks to the cloud: the panel
 * stays up while the action runs and shows why it failed. Record deletions on screens ask in a
 * modal instead (useConfirm), since they block nothing and cannot fail.
 */
export function InlineConfirm({
  question,
  confirmLabel,
  busyLabel,
  busy,
  tone = "danger",
  error,
  onConfirm,
  onCancel,
}: Props) {
  return (
    <div>
      <p class="text-xs text-slate-600">{question}</p>
      <div class="mt-2 flex gap-3">
        <button
          type="button"
          disabled={busy}
          onClick={onConfirm}
          class={`${TINY} font-semibold ${tone === "danger" ? "text-rose-600" : "text-brand-700"} hover:underline`}
        >
          {busy ? busyLabel : confirmLabel}
        </button>
        <button type="button" disabled={busy} onClick={onCancel} class={`${TINY} text-slate-500 hover:text-slate-800`}>
          Cancel
        </button>
      </div>
      {error && <p class="mt-1 text-xs text-rose-600">{error}</p>}
    </div>
  );
}
