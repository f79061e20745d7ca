import { FAMILY_FALLBACK } from "../state/lookups";
import type { Member } from "../state/types";
import { bound, type TextKey } from "./DraftFields";
import { Field } from "./Field";
import type { Draft } from "./useDraft";

interface Props<T> {
  draft: Draft<T>;
  name: TextKey<T>;
  label: string;
  members: readonly Member[];
}

/**
 * A drop-down of the family's members, bound to a member id in the dialog's draft. A removed
 * member's id stays selected (shown as "Family") and stored until the user picks someone else,
 * so opening a dialog never reassigns a record.
 */
export function MemberField<T>({ draft, name, label, members }: Props<T>) {
  const { value, set } = bound(draft, name);
  const missing = !members.some((m) => m.id === value);
  return (
    <Field label={label}>
      <select class="input" value={value} onChange={(e) => set(e.currentTarget.value)}>
        {missing && (
          <option value={value} disabled>
            {FAMILY_FALLBACK}
          </option>
        )}
        {members.map((m) => (
          <option key={m.id} value={m.id}>
            {m.name}
          </option>
        ))}
      </select>
    </Field>
  );
}
