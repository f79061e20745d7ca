import type { ComponentChildren } from "preact";

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  /** For a set of buttons (choice row, swatches): a fieldset, since a <label> would press the first button. */
  group?: boolean;
  children: ComponentChildren;
}

const CAPTION = "mb-1 block text-xs font-semibold tracking-wide text-slate-500 uppercase";
const HINT = "mt-1 block text-xs text-slate-400";

/** A caption over its control; being one <label>, a press on the caption focuses the control. */
export function Field({ label, hint, group = false, children }: FieldProps) {
  if (group) {
    return (
      <fieldset class="mb-3 block min-w-0 last:mb-0">
        <legend class={CAPTION}>{label}</legend>
        {children}
        {hint && <span class={HINT}>{hint}</span>}
      </fieldset>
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

const COLUMNS = { 2: "grid-cols-2", 3: "grid-cols-3" } as const;

/** Fields side by side, their captions level; spaced like a field, with no space below the last. */
export function FieldRow({ columns = 2, children }: { columns?: keyof typeof COLUMNS; children: ComponentChildren }) {
  return <div class={`mb-3 grid ${COLUMNS[columns]} items-start gap-3 last:mb-0`}>{children}</div>;
}

interface InputProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  value: string;
  onInput: (text: string) => void;
  type?: "text" | "date" | "time" | "number";
  placeholder?: string;
  /** The on-screen keyboard a touch screen shows: "url", say. */
  inputMode?: "url";
  min?: number;
  step?: number;
}

/** A captioned input over text its caller keeps. */
export function InputField({ label, hint, value, onInput, type = "text", ...attributes }: InputProps) {
  const input = {
    class: "input",
    ...attributes,
    value,
    onInput: (e: { currentTarget: { value: string } }) => onInput(e.currentTarget.value),
  };
  // One element a kind: each kind of input takes its own attributes.
  return (
    <Field label={label} hint={hint}>
      {type === "text" ? (
        <input type="text" {...input} />
      ) : type === "number" ? (
        <input type="number" {...input} />
      ) : (
        <input type={type} {...input} />
      )}
    </Field>
  );
}
