import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { RowText } from "../kit/RowText";
import { useRecordEditor } from "../kit/useRecordEditor";
import { PanelAction, type PanelProps, RecordCards } from "./EducationPanel";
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

export function SubjectsPanel({ doc, update, kid }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.subjects, saveSubject, deleteSubject);
  const subjects = childSubjects(doc, kid.id);

  return (
    <div>
      <PanelAction label="Subject" onClick={() => editor.openNew(newSubject(kid.id))} />
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="No subjects yet" body={'Add a subject like "Math", "Reading" or "Science".'} />
      ) : (
        <RecordCards records={subjects} kind="subject" align="items-center" rowActions={editor.rowActions}>
          {(subject, nameId) => (
            <>
              <span
                class="grid size-10 shrink-0 place-items-center rounded-xl text-white"
                style={{ backgroundColor: subject.color }}
              >
                <Icon name="book" size={20} />
              </span>
              <RowText id={nameId} name={subject.name} nameClass="truncate font-semibold text-slate-900">
                <p class="truncate text-xs text-slate-500">
                  {averageText(subjectAverage(doc, kid.id, subject.id))} •{" "}
                  {openTaskText(openTaskCount(doc, kid.id, subject.id))}
                </p>
              </RowText>
            </>
          )}
        </RecordCards>
      )}
      {editor.dialog(SubjectDialog)}
    </div>
  );
}
