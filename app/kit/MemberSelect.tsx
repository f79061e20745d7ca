import { FAMILY_FALLBACK } from "../state/lookups";
import type { Member } from "../state/types";

interface Props {
  members: readonly Member[];
  value: string;
  onChange: (memberId: string) => void;
}

/**
 * A drop-down of the family's members. A removed member's id stays selected (shown as "Family")
 * and stored until the user picks someone else, so opening a dialog never reassigns a record.
 */
export function MemberSelect({ members, value, onChange }: Props) {
  const missing = !members.some((m) => m.id === value);
  return (
    <select class="input" value={value} onChange={(e) => onChange(e.currentTarget.value)}>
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
  );
}
