import { Card } from "../kit/Card";
import { ColumnHeads } from "../kit/ColumnHeads";
import { HOVER_ACTIONS, RowActions } from "../kit/RowActions";
import { useRecordEditor } from "../kit/useRecordEditor";
import { formatDate } from "../state/format";
import { type PanelProps, SubjectDot, SubjectRecords } from "./EducationPanel";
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

const NO_GRADES = {
  icon: "cap",
  title: "No grades yet",
  body: "Record test scores or assignment grades to see progress over time.",
} as const;

export function GradesPanel({ doc, update, kid, today }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.grades, saveGrade, deleteGrade);
  const subjects = childSubjects(doc, kid.id);
  const grades = childGrades(doc, kid.id);

  return (
    <div>
      <SubjectRecords
        label="Grade"
        hasSubjects={subjects.length > 0}
        perSubject="Grades are recorded per subject."
        none={grades.length === 0 ? NO_GRADES : null}
        onAdd={() => editor.openNew(newGrade(doc, kid.id, today))}
      >
        <Card class="scrollbar-thin overflow-x-auto">
          <table class="w-full min-w-[520px] text-sm">
            <thead class="border-b border-slate-100">
              <tr>
                <ColumnHeads columns={["Date", "Subject", "Label"]} right={["Score"]} pad="px-4" actionsWidth="w-px" />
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
                        <SubjectDot color={subject?.color} />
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
      </SubjectRecords>
      {editor.dialog(GradeDialog, { subjects })}
    </div>
  );
}
