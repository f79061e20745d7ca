import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { RowActions } from "../kit/RowActions";
import { useRecordEditor } from "../kit/useRecordEditor";
import { formatDate } from "../state/format";
import { PanelAction, type PanelProps } from "./EducationPanel";
import {
  childGrades,
  childSubjects,
  deleteGrade,
  gradePercent,
  newGrade,
  readNumber,
  roundHalfUp,
  saveGrade,
} from "./education";
import { GradeDialog } from "./GradeDialog";
import { HOVER_ACTIONS } from "./HomeworkPanel";

const HEAD = "px-4 py-2 text-left text-xs font-semibold tracking-wide text-slate-500 uppercase";

export function GradesPanel({ doc, update, kid, today }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.grades, saveGrade, deleteGrade);
  const subjects = childSubjects(doc, kid.id);
  const grades = childGrades(doc, kid.id);

  return (
    <div>
      <PanelAction
        label="Grade"
        disabled={subjects.length === 0}
        onClick={() => editor.openNew(newGrade(doc, kid.id, today))}
      />
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="Add a subject first" body="Grades are recorded per subject." />
      ) : grades.length === 0 ? (
        <EmptyState
          icon="cap"
          title="No grades yet"
          body="Record test scores or assignment grades to see progress over time."
        />
      ) : (
        <Card class="scrollbar-thin overflow-x-auto">
          <table class="w-full min-w-[520px] text-sm">
            <thead class="border-b border-slate-100">
              <tr>
                <th class={HEAD}>Date</th>
                <th class={HEAD}>Subject</th>
                <th class={HEAD}>Label</th>
                <th class={`${HEAD} text-right`}>Score</th>
                <th class="w-px">
                  <span class="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody class="divide-y divide-slate-100">
              {grades.map((g) => {
                const subject = doc.education.subjects.find((s) => s.id === g.subjectId);
                return (
                  <tr key={g.id} class="group">
                    <td class="px-4 py-2.5 whitespace-nowrap text-slate-600">{formatDate(g.date)}</td>
                    <td class="px-4 py-2.5 whitespace-nowrap">
                      <span class="inline-flex items-center gap-1.5">
                        <span
                          class="size-2 shrink-0 rounded-full"
                          style={{ backgroundColor: subject ? subject.color : "#cbd5e1" }}
                        />
                        {subject ? subject.name : "—"}
                      </span>
                    </td>
                    <td id={`grade-${g.id}`} class="px-4 py-2.5 text-slate-700">
                      {g.label || "—"}
                    </td>
                    <td class="px-4 py-2.5 text-right font-semibold whitespace-nowrap text-slate-900 tabular-nums">
                      {readNumber(g.score)} / {readNumber(g.max)}{" "}
                      <span class="font-normal text-slate-400">({roundHalfUp(gradePercent(g))}%)</span>
                    </td>
                    <td class="px-2 py-1.5">
                      <RowActions class={HOVER_ACTIONS} {...editor.rowActions(g)} describedBy={`grade-${g.id}`} />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </Card>
      )}
      {editor.dialog(GradeDialog, { subjects })}
    </div>
  );
}
