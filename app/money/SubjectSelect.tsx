import type { Subject } from "../state/types";

interface Props {
  subjects: readonly Subject[];
  value: string;
  onChange: (subjectId: string) => void;
}

/**
 * The child's subjects with no empty choice. A deleted subject's id stays in the record (the list
 * then shows no choice) until the user picks another subject.
 */
export function SubjectSelect({ subjects, value, onChange }: Props) {
  return (
    <select class="input" value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {subjects.map((s) => (
        <option key={s.id} value={s.id}>
          {s.name}
        </option>
      ))}
    </select>
  );
}
