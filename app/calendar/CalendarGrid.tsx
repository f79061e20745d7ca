import { useRef, useState } from "preact/hooks";
import { Card } from "../kit/Card";
import { toDateText } from "../state/dates";
import type { FamilyState } from "../state/types";
import {
  type CalendarEvent,
  type CalendarFilters,
  compactTime,
  eventsOnDay,
  isSameMonth,
  monthGrid,
} from "./calendarEvents";
import { daySpeech, gridMove } from "./calendarKeys";

interface Props {
  doc: FamilyState;
  month: Date;
  filters: CalendarFilters;
  today: string;
  onOpenDay: (day: Date) => void;
}

const WEEKDAY_HEADINGS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/**
 * Six weeks from the Sunday on or before the 1st; both layouts are drawn and CSS picks one by width.
 * For the keyboard it is one Tab stop: the arrow keys move between days, Enter opens one.
 */
export function CalendarGrid({ doc, month, filters, today, onOpenDay }: Props) {
  const days = monthGrid(month);
  const keys = days.map(toDateText);
  const monthKey = toDateText(month).slice(0, 7);
  // The day that holds the Tab stop, remembered for the month it was chosen in.
  const [chosen, setChosen] = useState<{ month: string; day: string } | null>(null);
  const grid = useRef<HTMLTableElement>(null);
  const fallback = keys.includes(today) && today.startsWith(monthKey) ? today : `${monthKey}-01`;
  const active = chosen?.month === monthKey && keys.includes(chosen.day) ? chosen.day : fallback;

  const onKeyDown = (event: KeyboardEvent) => {
    const target = gridMove(keys.indexOf(active), event.key, event.ctrlKey);
    const day = target === null ? undefined : keys[target];
    if (!day) return;
    event.preventDefault();
    setChosen({ month: monthKey, day });
    grid.current?.querySelector<HTMLElement>(`[data-date="${day}"]`)?.focus();
  };

  const rows = [0, 1, 2, 3, 4, 5].map((week) => days.slice(week * 7, week * 7 + 7));
  return (
    <Card class="p-2 sm:p-3">
      {/* A table for its semantics only: rows and cells step aside (display: contents) for the CSS grid. */}
      <table
        ref={grid}
        // biome-ignore lint/a11y/noNoninteractiveElementToInteractiveRole: a date grid is a table that takes arrow keys, as in the WAI-ARIA date picker
        role="grid"
        aria-label={month.toLocaleDateString(undefined, { month: "long", year: "numeric" })}
        onKeyDown={onKeyDown}
        class="grid grid-cols-7 gap-1 sm:gap-1.5"
      >
        <thead class="contents">
          <tr class="contents">
            {WEEKDAY_HEADINGS.map((heading) => (
              <th key={heading} scope="col" class="py-1 text-center text-xs font-semibold text-slate-500">
                {heading}
              </th>
            ))}
          </tr>
        </thead>
        <tbody class="contents">
          {rows.map((week) => (
            <tr key={toDateText(week[0] ?? month)} class="contents">
              {week.map((day) => {
                const key = toDateText(day);
                return (
                  <td key={key} class="contents">
                    <DayCell
                      day={day}
                      events={eventsOnDay(doc, day, filters)}
                      inMonth={isSameMonth(day, month)}
                      isToday={key === today}
                      tabStop={key === active}
                      onFocus={() => setChosen({ month: monthKey, day: key })}
                      onOpen={() => onOpenDay(day)}
                    />
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}

interface CellProps {
  day: Date;
  events: CalendarEvent[];
  inMonth: boolean;
  isToday: boolean;
  tabStop: boolean;
  onFocus: () => void;
  onOpen: () => void;
}

/**
 * A day is a button in its grid cell (Enter and Space open it). Its name starts with the
 * number it shows; the rest, every entry included, is written for screen readers only, and the
 * chips, dots and counts that show a part of it are hidden from them.
 */
function DayCell({ day, events, inMonth, isToday, tabStop, onFocus, onOpen }: CellProps) {
  const count = events.length;
  const hidden = count - 3;
  return (
    <button
      type="button"
      data-date={toDateText(day)}
      tabIndex={tabStop ? 0 : -1}
      aria-current={isToday ? "date" : undefined}
      onFocus={onFocus}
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
        <span class="sr-only">{daySpeech(day, events)}</span>
        {count > 0 && (
          <span data-narrow-count aria-hidden="true" class="text-[10px] font-bold text-slate-400 sm:hidden">
            {count}
          </span>
        )}
      </span>

      {/* Narrow: a dot per entry, four at most. */}
      {count > 0 && (
        <span aria-hidden="true" class="mt-auto flex flex-wrap gap-0.5 sm:hidden">
          {events.slice(0, 4).map((event) => (
            <span key={event.id} data-dot class="size-1.5 rounded-full" style={{ backgroundColor: event.color }} />
          ))}
        </span>
      )}

      {/* Wide: the first three as chips, then how many more. */}
      <span aria-hidden="true" class="mt-1 hidden w-full flex-col gap-0.5 sm:flex">
        {events.slice(0, 3).map((event) => (
          <span
            key={event.id}
            data-chip
            class="truncate rounded px-1.5 py-0.5 text-[11px] leading-tight font-medium text-white contrast-more:border-l-4 contrast-more:bg-white! contrast-more:text-slate-900"
            style={{ backgroundColor: event.color, borderColor: event.color }}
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
