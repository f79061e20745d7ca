import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { Card } from "../kit/Card";
import { Icon, type IconName } from "../kit/Icon";
import { StatTile } from "../kit/StatTile";
import type { ScreenProps } from "../kit/screen";
import { formatDateTime, formatTime12h } from "../state/format";
import { memberById, memberName } from "../state/lookups";
import {
  averageGoalProgress,
  bannerSummary,
  budgetThisMonth,
  choresSummary,
  openReminderCount,
  todaysActivities,
  type UpcomingBirthday,
  upcomingBirthdays,
  upcomingReminders,
} from "./home";

/** Read-only overview; every block leads to the section where its data is edited. */
export function HomeScreen({ doc, navigate }: ScreenProps) {
  // One clock reading per drawing, so every figure agrees on what "today" is.
  const now = new Date();
  const summary = bannerSummary(doc);
  const today = todaysActivities(doc, now);
  const birthdays = upcomingBirthdays(doc, now);
  const reminders = upcomingReminders(doc);
  const money = budgetThisMonth(doc, now);
  const chores = choresSummary(doc, now);

  return (
    <div class="space-y-5">
      <Card class="overflow-hidden bg-linear-to-br from-brand-600 via-brand-500 to-indigo-500 p-6 text-white">
        <div class="flex flex-wrap items-center justify-between gap-4">
          <div class="min-w-0">
            <p class="text-sm font-medium text-white/80">Welcome back</p>
            <h1 class="mt-1 text-2xl font-extrabold tracking-tight sm:text-3xl">Kinloom</h1>
            <p class="mt-1 text-sm text-white/90">{summary ?? "Add your family members to get started."}</p>
          </div>
          <button
            type="button"
            class="inline-flex items-center gap-2 rounded-xl bg-white/15 px-4 py-2 text-sm font-medium text-white ring-1 ring-white/25 transition hover:bg-white/25 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-white"
            onClick={() => navigate("family")}
          >
            <Icon name="users" size={18} />
            Family
          </button>
        </div>
      </Card>

      <div class="grid grid-cols-2 gap-3 lg:grid-cols-4 lg:gap-4">
        <StatTile
          label="Today's activities"
          value={String(today.length)}
          icon="calendar"
          tint="indigo"
          onClick={() => navigate("calendar")}
        />
        <StatTile
          label="Open reminders"
          value={String(openReminderCount(doc))}
          icon="bell"
          tint="rose"
          onClick={() => navigate("reminders")}
        />
        <StatTile
          label="Budget this month"
          value={money.budget}
          sub={`Spent ${money.spent}`}
          icon="wallet"
          tint="emerald"
          onClick={() => navigate("finances")}
        />
        <StatTile
          label="Avg. goal progress"
          value={`${averageGoalProgress(doc)}%`}
          icon="target"
          tint="amber"
          onClick={() => navigate("goals")}
        />
      </div>

      {birthdays.length > 0 && (
        <SectionCard
          icon="sparkle"
          title="Upcoming birthdays"
          link="See on calendar"
          onLink={() => navigate("calendar")}
        >
          <ul class="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {birthdays.map((birthday) => (
              <li key={birthday.member.id} class="flex items-center gap-3">
                <Avatar member={birthday.member} size={9} />
                <div class="min-w-0">
                  <p class="truncate text-sm font-semibold text-slate-800">{birthday.member.name}</p>
                  <p class="text-xs text-slate-500">{birthdayLine(birthday)}</p>
                </div>
              </li>
            ))}
          </ul>
        </SectionCard>
      )}

      <div class="grid grid-cols-1 gap-5 lg:grid-cols-2">
        <SectionCard icon="calendar" title="Today's plan" link="View week" onLink={() => navigate("activities")}>
          {today.length === 0 ? (
            <Quiet>Nothing scheduled for today.</Quiet>
          ) : (
            <ul class="divide-y divide-slate-100">
              {today.map((activity) => (
                <li key={activity.id} class="flex items-center gap-3 py-2.5">
                  <span class="w-16 shrink-0 text-xs font-semibold text-slate-500">
                    {activity.time ? formatTime12h(activity.time) : "-"}
                  </span>
                  <Avatar member={memberById(doc, activity.memberId)} size={8} />
                  <div class="min-w-0">
                    <p class="truncate text-sm font-medium text-slate-800">{activity.title}</p>
                    <p class="truncate text-xs text-slate-500">
                      {memberName(doc, activity.memberId)}
                      {activity.location ? ` - ${activity.location}` : ""}
                    </p>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </SectionCard>

        <SectionCard icon="bell" title="Upcoming reminders" link="All" onLink={() => navigate("reminders")}>
          {reminders.length === 0 ? (
            <Quiet>No reminders yet.</Quiet>
          ) : (
            <ul class="divide-y divide-slate-100">
              {reminders.map((reminder) => (
                <li key={reminder.id} class="flex items-center gap-3 py-2.5">
                  <Avatar member={memberById(doc, reminder.memberId)} size={8} />
                  <div class="min-w-0">
                    <p class="truncate text-sm font-medium text-slate-800">{reminder.title}</p>
                    <p class="text-xs text-slate-500">{formatDateTime(reminder.datetime)}</p>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </SectionCard>

        {chores && (
          <SectionCard icon="check" title="Chores" link="Open chores" onLink={() => navigate("chores")}>
            <p class="text-sm text-slate-700">
              {chores.done} of {chores.due} done today
            </p>
            {chores.owed !== null && (
              <p class="mt-1 text-sm text-slate-700">
                Pocket money owed: <span class="font-semibold text-slate-900">{chores.owed}</span>
              </p>
            )}
          </SectionCard>
        )}
      </div>
    </div>
  );
}

function birthdayLine({ days, age }: UpcomingBirthday): string {
  const when = days === 0 ? "Today!" : days === 1 ? "Tomorrow" : `In ${days} days`;
  return age > 0 ? `${when} - turning ${age}` : when;
}

function SectionCard(props: {
  icon: IconName;
  title: string;
  link: string;
  onLink: () => void;
  children: ComponentChildren;
}) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId}>
      <Card class="h-full p-5">
        <div class="mb-3 flex items-center justify-between gap-3">
          <h2 id={headingId} class="flex items-center gap-2 font-semibold text-slate-900">
            <Icon name={props.icon} size={18} class="text-brand-600" />
            {props.title}
          </h2>
          <button
            type="button"
            class="shrink-0 whitespace-nowrap rounded-md text-sm font-medium text-brand-600 hover:text-brand-700 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-400"
            onClick={props.onLink}
          >
            {props.link}
          </button>
        </div>
        {props.children}
      </Card>
    </section>
  );
}

function Quiet({ children }: { children: ComponentChildren }) {
  return <p class="py-2 text-sm text-slate-500">{children}</p>;
}
