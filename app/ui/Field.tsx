import type { ComponentChildren } from "preact";

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  children: ComponentChildren;
}

/** A caption over its control; being one <label>, a press on the caption focuses the control. */
export function Field({ label, hint, children }: FieldProps) {
  return (
    // biome-ignore lint/a11y/noLabelWithoutControl: the control comes in as children, which the rule cannot see
    <label class="mb-3 block last:mb-0">
      <span class="mb-1 block text-xs font-semibold tracking-wide text-slate-500 uppercase">{label}</span>
      {children}
      {hint && <span class="mt-1 block text-xs text-slate-400">{hint}</span>}
    </label>
  );
}
