import { Card } from "../kit/Card";
import { toDateText } from "../state/dates";
import { formatDate } from "../state/format";
import type { FamilyState } from "../state/types";
import {
  type CalendarEvent,
  type CalendarFilters,
  compactTime,
  eventsOnDay,
  isSameMonth,
  monthGrid,
} from "./calendarEvents";

interface Props {
  doc: FamilyState;
  month: Date;
  filters: CalendarFilters;
  today: string;
  onOpenDay: (day: Date) => void;
}

const WEEKDAY_HEADINGS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/** Six weeks from the Sunday on or before the 1st; both layouts are drawn and CSS picks one by width. */
export function CalendarGrid({ doc, month, filters, today, onOpenDay }: Props) {
  return (
    <Card class="p-2 sm:p-3">
      <div class="grid grid-cols-7 gap-1 sm:gap-1.5">
        {WEEKDAY_HEADINGS.map((heading) => (
          <div key={heading} class="py-1 text-center text-xs font-semibold text-slate-500">
            {heading}
          </div>
        ))}
        {monthGrid(month).map((day) => {
          const key = toDateText(day);
          return (
            <DayCell
              key={key}
              day={day}
              events={eventsOnDay(doc, day, filters)}
              inMonth={isSameMonth(day, month)}
              isToday={key === today}
              onOpen={() => onOpenDay(day)}
            />
          );
        })}
      </div>
    </Card>
  );
}

interface CellProps {
  day: Date;
  events: CalendarEvent[];
  inMonth: boolean;
  isToday: boolean;
  onOpen: () => void;
}

function DayCell({ day, events, inMonth, isToday, onOpen }: CellProps) {
  const count = events.length;
  const hidden = count - 3;
  return (
    <button
      type="button"
      data-date={toDateText(day)}
      aria-current={isToday ? "date" : undefined}
      aria-label={`${formatDate(toDateText(day))}${count > 0 ? `, ${count} ${count === 1 ? "entry" : "entries"}` : ""}`}
      onClick={onOpen}
      class={`flex aspect-square min-w-0 flex-col items-start overflow-hidden rounded-lg border p-1 text-left transition hover:border-brand-300 sm:aspect-auto sm:min-h-[88px] sm:p-1.5 ${
        inMonth ? "bg-white" : "bg-slate-50"
      } ${isToday ? "border-brand-500 ring-2 ring-brand-200" : "border-slate-100"}`}
    >
      <span class="flex w-full items-center gap-1">
        <span
          class={`text-xs font-semibold ${isToday ? "text-brand-600" : inMonth ? "text-slate-700" : "text-slate-300"}`}
        >
          {day.getDate()}
        </span>
        {count > 0 && (
          <span data-narrow-count class="text-[10px] font-bold text-slate-400 sm:hidden">
            {count}
          </span>
        )}
      </span>

      {/* Narrow: a dot per entry, four at most. */}
      {count > 0 && (
        <span class="mt-auto flex flex-wrap gap-0.5 sm:hidden">
          {events.slice(0, 4).map((event) => (
            <span key={event.id} data-dot class="size-1.5 rounded-full" style={{ backgroundColor: event.color }} />
          ))}
        </span>
      )}

      {/* Wide: the first three as chips, then how many more. */}
      <span class="mt-1 hidden w-full flex-col gap-0.5 sm:flex">
        {events.slice(0, 3).map((event) => (
          <span
            key={event.id}
            data-chip
            class="truncate rounded px-1.5 py-0.5 text-[11px] leading-tight font-medium text-white"
            style={{ backgroundColor: event.color }}
          >
            {event.time ? `${compactTime(event.time)} ` : ""}
            {event.title}
          </span>
        ))}
        {hidden > 0 && <span class="px-1 text-[11px] font-medium text-slate-500">+{hidden} more</span>}
      </span>
    </button>
  );
}
