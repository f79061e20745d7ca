import { FAMILY_FALLBACK } from "../state/lookups";
import type { Member } from "../state/types";
import type { RecordDialogProps } from "./DraftDialog";
import { bound, type TextKey } from "./DraftFields";
import { Field } from "./Field";
import { Select, type SelectOption } from "./Select";
import type { Draft } from "./useDraft";

/** What the dialog of a record that belongs to a member takes: the family's members to choose from. */
export interface FamilyDialogProps<T> extends RecordDialogProps<T> {
  members: readonly Member[];
}

/** The members as a drop-down's choices, by name. */
export function memberOptions(members: readonly Member[]): SelectOption[] {
  return members.map((m) => ({ value: m.id, label: m.name }));
}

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
      <Select value={value} onChange={set} options={memberOptions(members)}>
        {missing && (
          <option value={value} disabled>
            {FAMILY_FALLBACK}
          </option>
        )}
      </Select>
    </Field>
  );
}
