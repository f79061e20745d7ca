import { SelectField, type TextKey } from "../kit/DraftFields";
import type { Draft } from "../kit/useDraft";
import type { Subject } from "../state/types";

/**
 * The child's subjects, with no empty choice, bound to the record's subject. A deleted subject's id
 * stays in the record, with no choice shown, until another is picked.
 */
export function SubjectField<T extends { subjectId: string }>({
  draft,
  subjects,
}: {
  draft: Draft<T>;
  subjects: readonly Subject[];
}) {
  return (
    <SelectField
      draft={draft}
      name={"subjectId" as TextKey<T>}
      label="Subject"
      options={subjects.map((s) => ({ value: s.id, label: s.name }))}
    />
  );
}
