import { useLayoutEffect, useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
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

      <fieldset aria-label="Kids" class="min-w-0 mb-4 flex flex-wrap gap-2">
        {children.map((child) => {
          const chosen = child.id === kid?.id;
          return (
            <button
              key={child.id}
              type="button"
              aria-pressed={chosen}
              onClick={() => setChosenId(child.id)}
              class={`inline-flex items-center gap-2 rounded-full border px-3 py-1.5 text-sm font-medium transition ${
                chosen
                  ? "border-brand-600 bg-brand-600 text-white"
                  : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50"
              }`}
            >
              <span aria-hidden="true" class="contents">
                <Avatar member={child} size={6} />
              </span>
              {childChipText(child)}
            </button>
          );
        })}
      </fieldset>

      <div role="tablist" aria-label="Education" class="mb-4 flex gap-1 overflow-x-auto border-b border-slate-200">
        {EDUCATION_TABS.map((t) => {
          const active = t.id === tab;
          return (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={active}
              onClick={() => setTab(t.id)}
              class={`-mb-px shrink-0 border-b-2 px-3 py-2 text-sm font-medium transition ${
                active ? "border-brand-600 text-[#4338ca]" : "border-transparent text-[#64748b] hover:text-slate-700"
              }`}
            >
              {t.label}
            </button>
          );
        })}
      </div>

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
