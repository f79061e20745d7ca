import type { ComponentChildren } from "preact";
import { Choice, type ChoiceOption } from "./Choice";
import { ColorSwatches } from "./ColorSwatches";
import { Field, InputField } from "./Field";
import { Select, type SelectOption } from "./Select";
import type { Draft } from "./useDraft";

/** The fields of a record that hold text (an absent optional one reads as empty), and so can be bound to an input. */
export type TextKey<T> = { [K in keyof T]-?: T[K] extends string | undefined ? K : never }[keyof T];

interface BoundProps<T> {
  draft: Draft<T>;
  name: TextKey<T>;
  label: ComponentChildren;
  hint?: ComponentChildren;
  placeholder?: string;
}

/** The field's text, and a setter that writes it back into the draft. */
export function bound<T>(draft: Draft<T>, name: TextKey<T>) {
  return {
    value: (draft.value[name] as string | undefined) ?? "",
    set: (text: string) => draft.change({ [name]: text } as unknown as Partial<T>),
  };
}

function inputProps<T>(draft: Draft<T>, name: TextKey<T>) {
  const { value, set } = bound(draft, name);
  return { value, onInput: (e: { currentTarget: { value: string } }) => set(e.currentTarget.value) };
}

/** A captioned input bound to one text field of the dialog's draft. */
export function TextField<T>({
  draft,
  name,
  type = "text",
  ...field
}: BoundProps<T> & { type?: "text" | "date" | "time" }) {
  const { value, set } = bound(draft, name);
  return <InputField {...field} type={type} value={value} onInput={set} />;
}

/** A captioned text area bound to one text field of the dialog's draft. */
export function TextArea<T>({ draft, name, label, hint, placeholder, rows = 2 }: BoundProps<T> & { rows?: number }) {
  return (
    <Field label={label} hint={hint}>
      <textarea class="input" rows={rows} placeholder={placeholder} {...inputProps(draft, name)} />
    </Field>
  );
}

/** A captioned drop-down bound to one text field of the dialog's draft. */
export function SelectField<T>({
  draft,
  name,
  label,
  hint,
  options,
}: BoundProps<T> & { options: readonly SelectOption[] }) {
  const { value, set } = bound(draft, name);
  return (
    <Field label={label} hint={hint}>
      <Select value={value} onChange={set} options={options} />
    </Field>
  );
}

/** A captioned row of options bound to one field of the dialog's draft. */
export function ChoiceField<T, V extends string>({
  draft,
  name,
  label,
  hint,
  options,
}: BoundProps<T> & { options: readonly ChoiceOption<V>[] }) {
  const { value, set } = bound(draft, name);
  return (
    <Field label={label} hint={hint} group>
      <Choice look="row" options={options} value={value as V} onChange={set} />
    </Field>
  );
}

/**
 * A captioned number input over the text as typed, which the dialog keeps beside its draft so that
 * a half-typed number ("1.", "") survives until it is read.
 */
export function NumberField({
  text,
  onText,
  ...field
}: {
  label: ComponentChildren;
  text: string;
  onText: (text: string) => void;
  min?: number;
  step?: number;
  placeholder?: string;
}) {
  return <InputField {...field} type="number" value={text} onInput={onText} />;
}

/** A captioned row of colour swatches bound to the draft's colour. */
export function ColorField<T extends { color: string }>({
  draft,
  colors,
}: {
  draft: Draft<T>;
  colors: readonly string[];
}) {
  return (
    <Field label="Color" group>
      <ColorSwatches
        colors={colors}
        value={draft.value.color}
        onChange={(color) => draft.change({ color } as unknown as Partial<T>)}
      />
    </Field>
  );
}
