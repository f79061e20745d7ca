import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import type { ScreenProps } from "../kit/screen";
import { toDateText } from "../state/dates";
import { CalendarGrid } from "./CalendarGrid";
import {
  ALL_SOURCES_ON,
  CALENDAR_SOURCES,
  type CalendarFilters,
  eventsOnDay,
  monthEventCount,
  nextMonth,
  previousMonth,
} from "./calendarEvents";
import { DayDialog } from "./DayDialog";
import { FeedsDialog } from "./FeedsDialog";

const monthTitle = new Intl.DateTimeFormat(undefined, { month: "long", year: "numeric" });

/** Everything dated in the document, one month at a time; it edits nothing but the feeds. */
export function CalendarScreen({ doc, update, navigate }: ScreenProps) {
  // One clock reading per drawing, so "today" agrees everywhere on the screen.
  const now = new Date();
  const [month, setMonth] = useState(() => new Date());
  const [filters, setFilters] = useState<CalendarFilters>(ALL_SOURCES_ON);
  const [openDay, setOpenDay] = useState<Date | null>(null);
  const [feedsOpen, setFeedsOpen] = useState(false);

  const count = monthEventCount(doc, month, filters);

  return (
    <div class="space-y-4">
      <PageHeader
        icon="calendar"
        title="Calendar"
        subtitle={`Everything happening in ${monthTitle.format(month)}`}
        action={
          // Stacked in a narrow window, so the title keeps room beside them.
          <div class="flex flex-col items-end gap-2 sm:flex-row sm:items-center">
            <Button icon="plus" variant="neutral" onClick={() => setFeedsOpen(true)}>
              Import feed
            </Button>
            <div class="flex items-center rounded-xl border border-slate-200 bg-white">
              <button
                type="button"
                aria-label="Previous month"
                class="rounded-l-xl p-2 text-slate-600 transition hover:bg-slate-50"
                onClick={() => setMonth((m) => previousMonth(m))}
              >
                <Icon name="chevron" size={18} class="rotate-180" />
              </button>
              <button
                type="button"
                class="border-x border-slate-200 px-3 py-1.5 text-sm font-medium text-slate-700 transition hover:bg-slate-50"
                onClick={() => setMonth(new Date())}
              >
                Today
              </button>
              <button
                type="button"
                aria-label="Next month"
                class="rounded-r-xl p-2 text-slate-600 transition hover:bg-slate-50"
                onClick={() => setMonth((m) => nextMonth(m))}
              >
                <Icon name="chevron" size={18} />
              </button>
            </div>
          </div>
        }
      />

      <div class="flex flex-wrap items-center gap-2">
        {CALENDAR_SOURCES.map(({ kind, label, color }) => {
          const on = filters[kind];
          return (
            <button
              key={kind}
              type="button"
              aria-pressed={on}
              onClick={() => setFilters((f) => ({ ...f, [kind]: !f[kind] }))}
              class={`inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-xs font-medium transition ${
                on ? "border-slate-200 bg-white text-slate-800" : "border-transparent bg-slate-100 text-slate-400"
              }`}
            >
              <span class="size-2 rounded-full" style={{ backgroundColor: on ? color : "#cbd5e1" }} />
              {label}
            </button>
          );
        })}
        <span class="ml-auto text-xs font-medium text-slate-500">{count} events this month</span>
      </div>

      <CalendarGrid doc={doc} month={month} filters={filters} today={toDateText(now)} onOpenDay={setOpenDay} />

      {doc.feeds.length > 0 && (
        <Card>
          <section aria-labelledby="imported-calendars" class="p-4">
            <div class="mb-3 flex items-center justify-between gap-3">
              <h2 id="imported-calendars" class="text-sm font-semibold text-slate-800">
                Imported calendars
              </h2>
              <button
                type="button"
                class="text-sm font-medium text-brand-600 hover:text-brand-700"
                onClick={() => setFeedsOpen(true)}
              >
                Manage
              </button>
            </div>
            <ul class="flex flex-wrap gap-2">
              {doc.feeds.map((feed) => (
                <li
                  key={feed.id}
                  class="inline-flex max-w-full items-center gap-1.5 rounded-full bg-slate-100 px-3 py-1 text-xs text-slate-700"
                >
                  <span class="size-2 shrink-0 rounded-full" style={{ backgroundColor: feed.color }} />
                  <span class="truncate font-medium">{feed.name}</span>
                  <span class="shrink-0 text-slate-500">- {feed.events.length} events</span>
                </li>
              ))}
            </ul>
          </section>
        </Card>
      )}

      {count === 0 && (
        <EmptyState
          icon="calendar"
          title="No events this month"
          body="Add an activity, reminder, homework due date or goal target to see it on the calendar."
        />
      )}

      {openDay && (
        <DayDialog
          day={openDay}
          events={eventsOnDay(doc, openDay, filters)}
          onClose={() => setOpenDay(null)}
          navigate={navigate}
        />
      )}

      <FeedsDialog open={feedsOpen} onClose={() => setFeedsOpen(false)} doc={doc} update={update} />
    </div>
  );
}
