import type { ComponentChildren } from "preact";

interface Props {
  /** What a press does: "Mark done", "Unmark"… */
  label: string;
  /** The id of the row's name, heard after the label. */
  describedBy?: string;
  /** For a tick that stays down while its item is done. */
  pressed?: boolean;
  onClick: () => void;
  /** Its look, which each list draws its own way. */
  class: string;
  /** The tick mark, while it shows. */
  children?: ComponentChildren;
}

/** The button at the front of a list's row that ticks its item off, or back on. */
export function TickButton({ label, describedBy, pressed, onClick, class: className, children }: Props) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-describedby={describedBy}
      aria-pressed={pressed}
      onClick={onClick}
      class={className}
    >
      {children}
    </button>
  );
}
