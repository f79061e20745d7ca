import { useEffect, useId, useRef, useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { announce as say } from "../kit/announce";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import { RowActions } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import type { ScreenProps } from "../kit/screen";
import { TickButton } from "../kit/TickButton";
import { useRecordEditor } from "../kit/useRecordEditor";
import { useRevealed } from "../kit/useRevealed";
import { formatDateTime } from "../state/format";
import { memberById } from "../state/lookups";
import type { FamilyState, Reminder } from "../state/types";
import { announce, browserNotifications, type NotificationFacility, requestPermission } from "./notifications";
import { ReminderDialog } from "./ReminderDialog";
import { type ReminderHost, useReminderService, windowReminderHost } from "./reminderService";
import {
  deleteReminder,
  dueAnnouncements,
  isOverdue,
  newReminder,
  notePermissionAnswer,
  recentlyDoneList,
  reminderWhenLine,
  saveReminder,
  toggleReminderDone,
  upcomingList,
} from "./reminders";

interface Props extends ScreenProps {
  /** The platform's notifications unless given; null where there are none. */
  notifications?: NotificationFacility | null;
  /** The window's reminder service unless given; null in a browser. */
  reminderHost?: ReminderHost | null;
}

const DUE_CHECK_INTERVAL_MS = 30_000;

const GROUP_HEADING = "mb-2 text-xs font-semibold tracking-wide text-slate-500 uppercase";

export function RemindersScreen({ doc, update, notifications, reminderHost }: Props) {
  const [facility] = useState(() => (notifications === undefined ? browserNotifications() : notifications));
  const [host] = useState(() => (reminderHost === undefined ? windowReminderHost() : reminderHost));
  const service = useReminderService(host);
  const serviceOn = service.on;
  const serviceOnNow = useRef(serviceOn);
  serviceOnNow.current = serviceOn;
  const [permission, setPermission] = useState(() => facility?.permission() ?? null);
  const editor = useRecordEditor(update, (d) => d.reminders, saveReminder, deleteReminder);
  const toggle = (reminder: Reminder) => {
    update((d) => toggleReminderDone(d, reminder.id));
    say(reminder.done ? "Marked not done" : "Marked done");
  };
  const headingId = useId();
  // Bumped by the timer so overdue dates turn rose while the screen stays open.
  const [, setTick] = useState(0);
  // This visit's announced reminders; the frame mounts the screen afresh on every visit.
  const announced = useRef(new Set<string>());
  const latest = useRef(doc);
  latest.current = doc;

  const checkDue = useRef(() => {
    setPermission(facility?.permission() ?? null);
    // With the reminder service on, the frame announces for every section; until the window has
    // said whether it is, nothing is announced here, lest a reminder come twice.
    if (host && serviceOnNow.current !== false) return;
    announce(dueAnnouncements(latest.current, new Date(), announced.current), announced.current, facility);
  }).current;

  useEffect(() => {
    const timer = setInterval(() => {
      checkDue();
      setTick((n) => n + 1);
    }, DUE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [checkDue]);
  // On every change of reminders or members, and on opening, being the first render's effect.
  useEffect(checkDue, [doc.reminders, doc.members, serviceOn]);

  const enable = () => {
    // Called straight from the press: WebKit grants the request only within a user gesture.
    void requestPermission(facility).then((answer) => {
      if (answer === null) return;
      update((d) => notePermissionAnswer(d, answer));
      setPermission(facility?.permission() ?? answer);
    });
  };

  const now = new Date();
  const noMembers = doc.members.length === 0;
  const upcoming = upcomingList(doc);
  const done = recentlyDoneList(doc);
  const revealed = useRevealed(upcoming.length);

  return (
    <div>
      <PageHeader
        icon="bell"
        title="Reminders"
        subtitle="Stay on top of important moments — assigned to a family member."
        action={
          <Button icon="plus" disabled={noMembers} onClick={() => editor.openNew(newReminder(doc, new Date()))}>
            Add reminder
          </Button>
        }
      />

      {facility && permission !== "granted" && (
        <div class="mb-4 flex flex-wrap items-center gap-3 rounded-2xl border border-amber-200 bg-amber-50 p-4 text-amber-900">
          <Icon name="bell" class="shrink-0 text-amber-600" />
          <p class="min-w-0 flex-1 text-sm">Allow browser notifications so reminders pop up when due.</p>
          <Button variant="neutral" onClick={enable}>
            Enable
          </Button>
        </div>
      )}

      {service.offered && (
        <label class="mb-4 flex items-start gap-3 rounded-2xl border border-slate-200 bg-white p-4 text-sm">
          <input
            type="checkbox"
            class="mt-0.5 size-4 accent-brand-600"
            checked={serviceOn === true}
            disabled={serviceOn === null}
            onChange={(event) => void service.change(event.currentTarget.checked).catch(() => {})}
          />
          <span>
            <span class="font-medium text-slate-900">Remind me when Kinloom is closed</span>
            <span class="block text-slate-600">
              A small helper, started when you log in, shows reminders while Kinloom is closed or on another section.
            </span>
          </span>
        </label>
      )}

      {noMembers ? (
        <EmptyState icon="users" title="Add a family member first" body="Reminders are assigned to a person." />
      ) : (
        <div class="space-y-5">
          <section aria-labelledby={`${headingId}-upcoming`}>
            <h2 id={`${headingId}-upcoming`} class={GROUP_HEADING}>
              Upcoming
            </h2>
            {upcoming.length === 0 ? (
              <EmptyState icon="bell" title="No upcoming reminders" body="Quiet so far. Add one when you need it." />
            ) : (
              <Card>
                <ul class="divide-y divide-slate-100">
                  {upcoming.slice(0, revealed).map((r) => (
                    <ReminderRow
                      key={r.id}
                      reminder={r}
                      doc={doc}
                      overdue={isOverdue(r, now)}
                      onToggle={() => toggle(r)}
                      {...editor.rowActions(r)}
                    />
                  ))}
                </ul>
              </Card>
            )}
          </section>
          {done.length > 0 && (
            <section aria-labelledby={`${headingId}-done`}>
              <h2 id={`${headingId}-done`} class={GROUP_HEADING}>
                Recently done
              </h2>
              <Card>
                <ul class="divide-y divide-slate-100">
                  {done.map((r) => (
                    <ReminderRow
                      key={r.id}
                      reminder={r}
                      doc={doc}
                      overdue={false}
                      onToggle={() => toggle(r)}
                      onDelete={() => editor.remove(r)}
                    />
                  ))}
                </ul>
              </Card>
            </section>
          )}
        </div>
      )}

      {editor.dialog(ReminderDialog, { members: doc.members })}
    </div>
  );
}

interface RowProps {
  reminder: Reminder;
  doc: FamilyState;
  overdue: boolean;
  onToggle: () => void;
  /** Absent for a done reminder, which cannot be edited. */
  onEdit?: () => void;
  onDelete: () => void;
}

function ReminderRow({ reminder, doc, overdue, onToggle, ...handlers }: RowProps) {
  const { done } = reminder;
  return (
    <li class="group flex items-center gap-3 px-4 py-3">
      <TickButton
        label={done ? "Mark not done" : "Mark done"}
        describedBy={`reminder-${reminder.id}`}
        onClick={onToggle}
        class={`grid size-6 shrink-0 place-items-center rounded-full border-2 transition ${
          done ? "border-brand-600 bg-brand-600 text-white" : "border-slate-300 hover:border-brand-500"
        }`}
      >
        {done && <Icon name="check" size={14} />}
      </TickButton>
      <Avatar member={memberById(doc, reminder.memberId)} size={8} />
      <RowText
        id={`reminder-${reminder.id}`}
        name={reminder.title}
        nameClass={`truncate font-medium ${done ? "text-slate-400 line-through" : "text-slate-900"}`}
      >
        <p class={`text-xs ${done ? "text-slate-400" : overdue ? "font-bold text-rose-600" : "text-slate-500"}`}>
          {done ? formatDateTime(reminder.datetime) : reminderWhenLine(reminder)}
        </p>
      </RowText>
      <RowActions
        {...handlers}
        describedBy={`reminder-${reminder.id}`}
        class="opacity-0 group-hover:opacity-100 group-focus-within:opacity-100"
      />
    </li>
  );
}
