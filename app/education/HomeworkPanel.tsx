import { announce } from "../kit/announce";
import { Card } from "../kit/Card";
import { Icon } from "../kit/Icon";
import { HOVER_ACTIONS, RowActions } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import { TickButton } from "../kit/TickButton";
import { useRecordEditor } from "../kit/useRecordEditor";
import { formatDate } from "../state/format";
import { type PanelProps, SubjectDot, SubjectRecords } from "./EducationPanel";
import {
  childHomework,
  childSubjects,
  deleteHomework,
  isHomeworkOverdue,
  newHomework,
  saveHomework,
  toggleHomework,
} from "./education";
import { HomeworkDialog } from "./HomeworkDialog";

const NO_HOMEWORK = {
  icon: "check",
  title: "No homework",
  body: "Stay on top of assignments — add them as you receive them.",
} as const;

export function HomeworkPanel({ doc, update, kid, today }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.homework, saveHomework, deleteHomework);
  const subjects = childSubjects(doc, kid.id);
  const homework = childHomework(doc, kid.id);

  return (
    <div>
      <SubjectRecords
        label="Homework"
        hasSubjects={subjects.length > 0}
        perSubject="Homework is grouped by subject."
        none={homework.length === 0 ? NO_HOMEWORK : null}
        onAdd={() => editor.openNew(newHomework(doc, kid.id))}
      >
        <Card>
          <ul class="divide-y divide-slate-100">
            {homework.map((h) => {
              // Looked up among all subjects: a subject is shown wherever it still exists.
              const subject = doc.education.subjects.find((s) => s.id === h.subjectId);
              const overdue = isHomeworkOverdue(h, today);
              return (
                <li key={h.id} class="group flex items-center gap-3 px-4 py-3">
                  <TickButton
                    pressed={h.done}
                    label={h.title}
                    onClick={() => {
                      update((d) => toggleHomework(d, h.id));
                      announce(h.done ? "Marked not done" : "Marked done");
                    }}
                    class={`grid size-5 shrink-0 place-items-center rounded-md border transition ${
                      h.done ? "border-brand-600 bg-brand-600 text-white" : "border-slate-300 bg-white"
                    }`}
                  >
                    {h.done && <Icon name="check" size={14} />}
                  </TickButton>
                  <RowText
                    id={`homework-${h.id}`}
                    name={h.title}
                    nameClass={`break-words ${h.done ? "text-slate-400 line-through" : "text-slate-900"}`}
                  >
                    <p class="flex flex-wrap items-center gap-x-3 gap-y-0.5 text-xs text-slate-500">
                      {subject && (
                        <span class="inline-flex items-center gap-1.5">
                          <SubjectDot color={subject.color} />
                          {subject.name}
                        </span>
                      )}
                      {h.dueDate && (
                        <span class={overdue ? "font-semibold text-[#e11d48]" : ""}>Due {formatDate(h.dueDate)}</span>
                      )}
                    </p>
                  </RowText>
                  <RowActions class={HOVER_ACTIONS} {...editor.rowActions(h)} describedBy={`homework-${h.id}`} />
                </li>
              );
            })}
          </ul>
        </Card>
      </SubjectRecords>
      {editor.dialog(HomeworkDialog, { subjects })}
    </div>
  );
}
