import { Avatar } from "../kit/Avatar";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { PageHeader } from "../kit/PageHeader";
import { RowActions, type RowHandlers } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import type { ScreenProps } from "../kit/screen";
import { useRecordEditor } from "../kit/useRecordEditor";
import { todayDayId, WEEK_DAYS } from "../state/dates";
import { memberById, memberName } from "../state/lookups";
import type { Activity, FamilyState } from "../state/types";
import { ActivityDialog } from "./ActivityDialog";
import { activitiesByDay, activityLine, deleteActivity, newActivity, saveActivity } from "./schedule";

const EMPTY_BODY = 'Try adding "Taekwondo for Kid 1, Saturday 8am" or "Swimming, Sunday 2pm".';

export function ScheduleScreen({ doc, update }: ScreenProps) {
  const editor = useRecordEditor(update, (d) => d.activities, saveActivity, deleteActivity);
  const today = todayDayId(new Date());
  const byDay = activitiesByDay(doc);
  const noMembers = doc.members.length === 0;

  const addButton = (
    <Button icon="plus" disabled={noMembers} onClick={() => editor.openNew(newActivity(doc))}>
      Add activity
    </Button>
  );

  return (
    <div>
      <PageHeader
        icon="calendar"
        title="Activities"
        subtitle="Weekly schedule for the whole family."
        action={addButton}
      />

      {noMembers ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Activities are assigned to a person — add at least one member, then come back."
        />
      ) : doc.activities.length === 0 ? (
        <EmptyState icon="calendar" title="No activities yet" body={EMPTY_BODY} action={addButton} />
      ) : (
        <div class="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-7">
          {WEEK_DAYS.map(({ id, label }) => (
            <section key={id} aria-label={label} aria-current={id === today ? "date" : undefined}>
              {/* An outline rather than a ring: the card's own shadow would replace a ring's box-shadow. */}
              <Card class={`h-full p-3 ${id === today ? "outline-2 outline-brand-500" : ""}`}>
                <h2 class="mb-2 flex items-center gap-2 font-bold text-slate-900">
                  {label}
                  {id === today && (
                    <span class="rounded-full bg-brand-50 px-2 py-0.5 text-[10px] font-semibold text-brand-700">
                      Today
                    </span>
                  )}
                </h2>
                {byDay[id].length === 0 ? (
                  <p class="text-sm text-slate-400">—</p>
                ) : (
                  <ul class="space-y-2">
                    {byDay[id].map((activity) => (
                      <ActivityBox key={activity.id} activity={activity} doc={doc} {...editor.rowActions(activity)} />
                    ))}
                  </ul>
                )}
              </Card>
            </section>
          ))}
        </div>
      )}

      {editor.dialog(ActivityDialog, { members: doc.members })}
    </div>
  );
}

interface BoxProps extends RowHandlers {
  activity: Activity;
  doc: FamilyState;
}

function ActivityBox({ activity, doc, ...handlers }: BoxProps) {
  return (
    // In the seven-column week the avatar sits above the texts, leaving them the column's full width.
    <li class="group relative flex items-start gap-2 rounded-xl border border-slate-200 p-2 xl:flex-col xl:gap-1.5">
      <Avatar member={memberById(doc, activity.memberId)} size={7} />
      <RowText
        id={`activity-${activity.id}`}
        name={activity.title}
        nameClass="truncate text-sm font-semibold text-slate-900"
        class="xl:w-full"
      >
        <p class="truncate text-xs text-slate-500">{activityLine(activity)}</p>
        <p class="truncate text-xs text-slate-400">{memberName(doc, activity.memberId)}</p>
      </RowText>
      {/* Shown over the box on hover (or keyboard focus), so narrow day columns keep their width for text. */}
      <RowActions
        {...handlers}
        describedBy={`activity-${activity.id}`}
        class="absolute top-1 right-1 rounded-lg bg-white opacity-0 group-hover:opacity-100 group-focus-within:opacity-100"
      />
    </li>
  );
}
