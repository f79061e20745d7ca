import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  /** For a set of buttons (choice row, swatches): a labelled group, since a <label> would press the first button. */
  group?: boolean;
  children: ComponentChildren;
}

const CAPTION = "mb-1 block text-xs font-semibold tracking-wide text-slate-500 uppercase";
const HINT = "mt-1 block text-xs text-slate-400";

/** A caption over its control; being one <label>, a press on the caption focuses the control. */
export function Field({ label, hint, group = false, children }: FieldProps) {
  const captionId = useId();
  if (group) {
    return (
      <div role="group" aria-labelledby={captionId} class="mb-3 block last:mb-0">
        <span id={captionId} class={CAPTION}>
          {label}
        </span>
        {children}
        {hint && <span class={HINT}>{hint}</span>}
      </div>
    );
  }
  return (
    // biome-ignore lint/a11y/noLabelWithoutControl: the control comes in as children, which the rule cannot see
    <label class="mb-3 block last:mb-0">
      <span class={CAPTION}>{label}</span>
      {children}
      {hint && <span class={HINT}>{hint}</span>}
    </label>
  );
}
