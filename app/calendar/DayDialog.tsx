import { Avatar } from "../kit/Avatar";
import { Modal } from "../kit/Modal";
import { RowText } from "../kit/RowText";
import type { SectionId } from "../kit/screen";
import { toDateText } from "../state/dates";
import { formatDate } from "../state/format";
import { type CalendarEvent, dayEntryLine } from "./calendarEvents";

interface Props {
  day: Date;
  /** The day's entries, already filtered and sorted. */
  events: readonly CalendarEvent[];
  onClose: () => void;
  navigate: (id: SectionId) => void;
}

// Where new entries of each kind are made; the calendar itself creates nothing.
const SHORTCUTS: readonly { label: string; section: SectionId; tint: string }[] = [
  { label: "+ Activity", section: "activities", tint: "bg-indigo-50 text-indigo-700 hover:bg-indigo-100" },
  { label: "+ Reminder", section: "reminders", tint: "bg-rose-50 text-rose-700 hover:bg-rose-100" },
  { label: "+ Homework", section: "education", tint: "bg-amber-50 text-amber-700 hover:bg-amber-100" },
  { label: "+ Goal", section: "goals", tint: "bg-emerald-50 text-emerald-700 hover:bg-emerald-100" },
];

export function DayDialog({ day, events, onClose, navigate }: Props) {
  return (
    <Modal open onClose={onClose} title={formatDate(toDateText(day))}>
      {events.length === 0 ? (
        <p class="text-sm text-slate-500">Nothing scheduled.</p>
      ) : (
        <ul class="space-y-2">
          {events.map((event) => (
            <li key={event.id} class="flex items-center gap-3 rounded-xl border border-slate-100 p-2.5">
              <span class="w-1 self-stretch rounded-full" style={{ backgroundColor: event.color }} />
              {event.member && <Avatar member={event.member} size={8} />}
              <RowText name={event.title} nameClass="truncate text-sm font-semibold text-slate-800">
                <p class="text-xs text-slate-500">{dayEntryLine(event)}</p>
              </RowText>
            </li>
          ))}
        </ul>
      )}
      <div class="mt-4 grid grid-cols-2 gap-2 sm:grid-cols-4">
        {SHORTCUTS.map(({ label, section, tint }) => (
          <button
            key={section}
            type="button"
            class={`rounded-xl px-2 py-2 text-sm font-medium whitespace-nowrap transition ${tint}`}
            onClick={() => {
              onClose();
              navigate(section);
            }}
          >
            {label}
          </button>
        ))}
      </div>
    </Modal>
  );
}
