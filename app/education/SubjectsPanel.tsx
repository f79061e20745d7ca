import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { RowActions } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import { useRecordEditor } from "../kit/useRecordEditor";
import { PanelAction, type PanelProps } from "./EducationPanel";
import {
  averageText,
  childSubjects,
  deleteSubject,
  newSubject,
  openTaskCount,
  openTaskText,
  saveSubject,
  subjectAverage,
} from "./education";
import { SubjectDialog } from "./SubjectDialog";

/** The grid shared by the subjects and the reading list. */
export const CARD_GRID = "grid grid-cols-1 gap-3 sm:grid-cols-2 md:grid-cols-3";

export function SubjectsPanel({ doc, update, kid }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.subjects, saveSubject, deleteSubject);
  const subjects = childSubjects(doc, kid.id);

  return (
    <div>
      <PanelAction label="Subject" onClick={() => editor.openNew(newSubject(kid.id))} />
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="No subjects yet" body={'Add a subject like "Math", "Reading" or "Science".'} />
      ) : (
        <ul class={CARD_GRID}>
          {subjects.map((subject) => (
            <li key={subject.id}>
              <Card class="flex items-center gap-3 p-4">
                <span
                  class="grid size-10 shrink-0 place-items-center rounded-xl text-white"
                  style={{ backgroundColor: subject.color }}
                >
                  <Icon name="book" size={20} />
                </span>
                <RowText
                  id={`subject-${subject.id}`}
                  name={subject.name}
                  nameClass="truncate font-semibold text-slate-900"
                >
                  <p class="truncate text-xs text-slate-500">
                    {averageText(subjectAverage(doc, kid.id, subject.id))} •{" "}
                    {openTaskText(openTaskCount(doc, kid.id, subject.id))}
                  </p>
                </RowText>
                <RowActions {...editor.rowActions(subject)} describedBy={`subject-${subject.id}`} />
              </Card>
            </li>
          ))}
        </ul>
      )}
      {editor.dialog(SubjectDialog)}
    </div>
  );
}
