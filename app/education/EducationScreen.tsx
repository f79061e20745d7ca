import { useLayoutEffect, useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { Choice } from "../kit/Choice";
import { EmptyState } from "../kit/EmptyState";
import { PageHeader } from "../kit/PageHeader";
import type { ScreenProps } from "../kit/screen";
import { toDateText } from "../state/dates";
import { childChipText, childrenOf, chooseChild, EDUCATION_TABS, type EducationTab } from "./education";
import { GradesPanel } from "./GradesPanel";
import { HomeworkPanel } from "./HomeworkPanel";
import { ReadingPanel } from "./ReadingPanel";
import { SubjectsPanel } from "./SubjectsPanel";

export function EducationScreen({ doc, update }: ScreenProps) {
  // The frame remounts the screen on each visit, so the first child and "Subjects" come back.
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [tab, setTab] = useState<EducationTab>("subjects");
  const children = childrenOf(doc);
  const kid = chooseChild(doc, chosenId);
  const today = toDateText(new Date());

  // A removed child, or one who is no longer a kid, hands the choice to the first child for good,
  // so the choice does not jump back should the former child return.
  useLayoutEffect(() => {
    if ((kid?.id ?? null) !== chosenId) setChosenId(kid?.id ?? null);
  }, [kid?.id, chosenId]);

  if (children.length === 0) {
    return (
      <div>
        <PageHeader icon="cap" title="Education" subtitle="Track kids' subjects, homework, grades and reading." />
        <EmptyState
          icon="users"
          title="No kids in the family yet"
          body={'Add a member with role "kid" to start tracking their education.'}
        />
      </div>
    );
  }

  const panel = kid && { doc, update, kid, today };
  return (
    <div>
      <PageHeader icon="cap" title="Education" subtitle={kid ? `Tracking ${kid.name}` : "Pick a kid"} />

      <div class="mb-4">
        <Choice
          look="pills"
          label="Kids"
          options={children.map((child) => ({
            value: child.id,
            label: childChipText(child),
            leading: <Avatar member={child} size={6} />,
          }))}
          value={kid?.id ?? null}
          onChange={setChosenId}
        />
      </div>

      <Choice
        look="tabs"
        label="Education"
        options={EDUCATION_TABS.map((t) => ({ value: t.id, label: t.label }))}
        value={tab}
        onChange={setTab}
      />

      {panel && (
        <div role="tabpanel">
          {tab === "subjects" && <SubjectsPanel {...panel} />}
          {tab === "homework" && <HomeworkPanel {...panel} />}
          {tab === "grades" && <GradesPanel {...panel} />}
          {tab === "reading" && <ReadingPanel {...panel} />}
        </div>
      )}
    </div>
  );
}
