import * as v from "valibot";
import { newId } from "./ids";
import type { linkState } from "./linkSchema";

// The family document, declared once. Its JSON form is both the local storage format and the
// cloud copy, so key names, value forms and the order of keys are fixed: a document written by one
// installation must be read by every other. Keys a version does not know are carried along
// unchanged, so the document is never parsed by these schemas (`v.object` would drop such keys):
// `./shape` reads them to derive the defaults, the repair on load, the merge's records and the
// import's counts.
//
// The conventions `./shape` relies on:
// - A field with a default (`v.optional(…, default)`) is part of a fresh document; at the top
//   level and in the records directly below it, a stored document that lacks it gains it on load.
// - A field that is `v.optional` without a default may be missing, and stays missing.
// - A list of records is `records(…)`; a title (`counted(…)`) names it where an import is checked.
// - Records nested in records (the household link) are kept as stored.

/** A list of records, each with its own `id`; edits and merges find a record by it. */
function records<T extends v.GenericSchema>(record: T) {
  return v.pipe(v.array(record), v.readonly());
}

/** A list of records that an import counts under the given name. */
function counted<T extends v.GenericSchema>(record: T, label: string) {
  return v.pipe(v.array(record), v.readonly(), v.title(label));
}

/** A list that a fresh document holds empty. */
function empty<T extends v.GenericSchema>(list: T) {
  return v.optional(list, () => []);
}

/** Text, kept as stored even when it is none of the values listed (a newer version may add some). */
const text = v.string;
/** YYYY-MM-DD, a calendar day; never shifted by time zone. */
const date = v.string;
/** YYYY-MM-DDTHH:MM:SS.sssZ, an instant. */
const dateTime = v.string;
/** HH:MM on the 24-hour clock. */
const time = v.string;

export const dayId = v.picklist(["mon", "tue", "wed", "thu", "fri", "sat", "sun"]);
export const memberRole = v.picklist(["parent", "kid", "other"]);

export const member = v.object({
  id: text(),
  name: text(),
  role: memberRole,
  /** Years exactly as typed, kept as text; empty when not given. */
  age: text(),
  color: text(),
  birthDate: v.optional(date()),
  email: v.optional(text()),
});

export const activity = v.object({
  id: text(),
  title: text(),
  memberId: text(),
  day: dayId,
  time: time(),
  location: text(),
  notes: text(),
});

export const budgetCategory = v.object({
  id: text(),
  name: text(),
  budgeted: v.number(),
  color: text(),
});

export const transactionType = v.picklist(["expense", "income"]);
export const recurrence = v.picklist(["weekly", "monthly", "yearly"]);

export const transaction = v.object({
  id: text(),
  date: date(),
  type: transactionType,
  amount: v.number(),
  categoryId: v.optional(text()),
  memberId: v.optional(text()),
  note: text(),
  /** Present on a template that posts a copy each cycle. */
  recurring: v.optional(recurrence),
  /** Present on a posted copy: its template's id. */
  recurringFromId: v.optional(text()),
});

/** The categories a fresh document starts with; their ids are new each time, so two defaults never share them. */
export const DEFAULT_CATEGORIES = [
  { name: "Housing", color: "#6366f1" },
  { name: "Groceries", color: "#10b981" },
  { name: "Kids", color: "#f59e0b" },
  { name: "Transport", color: "#06b6d4" },
  { name: "Fun", color: "#ec4899" },
] as const;

export const finances = v.object({
  monthlyIncome: v.optional(v.number(), 0),
  categories: v.optional(counted(budgetCategory, "Budget categories"), () =>
    DEFAULT_CATEGORIES.map((c) => ({ id: newId(), name: c.name, budgeted: 0, color: c.color })),
  ),
  transactions: empty(counted(transaction, "Transactions")),
});

export const milestone = v.object({
  id: text(),
  title: text(),
  done: v.boolean(),
});

export const goal = v.object({
  id: text(),
  memberId: text(),
  /** Usually a GoalCategoryId; an unknown id is shown as "personal". */
  category: text(),
  title: text(),
  description: text(),
  targetDate: date(),
  progress: v.number(),
  /** Older documents may lack it; read as none. */
  milestones: v.optional(records(milestone)),
  /**
   * True while `progress` follows the milestones (set by a tick, cleared when the progress is set
   * by hand), so a merge of ticks made on two devices can set it right again.
   */
  progressFromMilestones: v.optional(v.boolean()),
});

export const subject = v.object({
  id: text(),
  kidId: text(),
  name: text(),
  color: text(),
});

export const homework = v.object({
  id: text(),
  kidId: text(),
  subjectId: text(),
  title: text(),
  dueDate: date(),
  done: v.boolean(),
});

export const grade = v.object({
  id: text(),
  kidId: text(),
  subjectId: text(),
  score: v.number(),
  max: v.number(),
  label: text(),
  date: date(),
});

export const bookStatus = v.picklist(["to-read", "reading", "done"]);

export const book = v.object({
  id: text(),
  kidId: text(),
  title: text(),
  author: text(),
  status: bookStatus,
  progress: v.number(),
});

export const education = v.object({
  subjects: empty(counted(subject, "Subjects")),
  homework: empty(counted(homework, "Homework")),
  grades: empty(counted(grade, "Grades")),
  reading: empty(counted(book, "Books")),
});

export const reminderRepeat = v.picklist(["none", "daily", "weekly", "monthly"]);

export const reminder = v.object({
  id: text(),
  memberId: text(),
  title: text(),
  datetime: dateTime(),
  repeat: reminderRepeat,
  done: v.boolean(),
});

export const choreRecurrence = v.picklist(["daily", "weekly", "once"]);

export const chore = v.object({
  id: text(),
  title: text(),
  assigneeId: text(),
  recurrence: choreRecurrence,
  /** Days of a weekly chore, in the order they were switched on. */
  days: v.pipe(v.array(dayId), v.readonly()),
  dueDate: v.optional(date()),
  points: v.number(),
  notes: text(),
});

/** One chore done on one day; at most one per chore and day. */
export const choreLogEntry = v.object({
  id: text(),
  choreId: text(),
  memberId: text(),
  date: date(),
  points: v.number(),
});

/**
 * One change to a member's pocket money. Entries are only ever added (a payout's undo and a chore's
 * untick on its day take theirs away again), and the balance is their sum, never a stored total,
 * so entries made on two devices merge without one overwriting the other.
 */
export const ledgerEntry = v.object({
  id: text(),
  memberId: text(),
  /** Usually a LedgerKind; a newer version's kind still counts towards the balance. */
  kind: text(),
  /** Signed whole cents: what the entry adds to the balance. */
  cents: v.number(),
  date: date(),
  note: text(),
  /** The member who recorded it; a child's own tick for an earning. */
  recordedBy: text(),
  /** An earning's chore. */
  choreId: v.optional(text()),
  /** A payout's expense in the budget, removed with it. */
  transactionId: v.optional(text()),
});

/**
 * A pocket money rate from a day on. The rate in force on a day is the latest set on or before it,
 * so a change never reprices what was earned before it. Without `memberId` it is the family's rate;
 * with it, that member's own, and a record of theirs without `centsPerPoint` returns them to the family's.
 */
export const pocketRate = v.object({
  id: text(),
  memberId: v.optional(text()),
  /** Whole cents per chore point. */
  centsPerPoint: v.optional(v.number()),
  from: date(),
  setAt: dateTime(),
});

export const pocketMoney = v.object({
  rates: records(pocketRate),
  ledger: counted(ledgerEntry, "Pocket money entries"),
});

export const shoppingCategory = v.picklist(["groceries", "household", "kids", "health", "pets", "other"]);

export const shoppingItem = v.object({
  id: text(),
  name: text(),
  category: shoppingCategory,
  addedById: v.optional(text()),
  purchased: v.boolean(),
  addedAt: dateTime(),
});

export const feedEvent = v.object({
  id: text(),
  feedId: text(),
  title: text(),
  /** A date, a UTC or floating date-time, or the feed's raw value. */
  start: text(),
  end: v.optional(text()),
  allDay: v.boolean(),
  location: v.optional(text()),
});

export const calendarFeed = v.object({
  id: text(),
  url: text(),
  name: text(),
  color: text(),
  lastFetched: dateTime(),
  events: counted(feedEvent, "Feed events"),
});

export const sharingLink = v.object({
  /** true: household mode; false: local mode. */
  active: v.optional(v.boolean(), false),
  householdId: v.optional(text()),
  /** The household's name as last seen, shown until the cloud answers. */
  householdName: v.optional(text()),
  /**
   * This device's changes on their way to the household's copy, and the version it has applied.
   * Only the sync engine reads and writes it, so it is kept as stored, and its schema (./linkSchema)
   * is used for its type alone, which keeps that schema out of the page's first script.
   */
  link: v.optional(v.custom<v.InferOutput<typeof linkState>>((value) => typeof value === "object" && value !== null)),
});

export const settings = v.object({
  remindersAsked: v.optional(v.boolean(), false),
  notificationsAllowed: v.optional(v.boolean()),
});

/** A record that a fresh document holds, made of its fields' defaults. */
function fresh<T extends v.ObjectEntries>(record: v.ObjectSchema<T, undefined>) {
  return v.optional(record, () => defaultsOf(record) as v.InferOutput<typeof record>);
}

export const familyState = v.object({
  members: empty(counted(member, "Members")),
  activities: empty(counted(activity, "Schedule activities")),
  finances: fresh(finances),
  goals: empty(counted(goal, "Goals")),
  education: fresh(education),
  reminders: empty(counted(reminder, "Reminders")),
  chores: empty(counted(chore, "Chores")),
  choreLog: empty(counted(choreLogEntry, "Chore log entries")),
  /** Absent until a family first sets a rate, and in copies written by versions before pocket money. */
  pocketMoney: v.optional(pocketMoney),
  shopping: empty(counted(shoppingItem, "Shopping items")),
  feeds: empty(counted(calendarFeed, "Calendar feeds")),
  sharing: fresh(sharingLink),
  settings: fresh(settings),
});

/** The fields of a record that have defaults, in the record's order; fields without one are left out. */
export function defaultsOf(record: v.ObjectSchema<v.ObjectEntries, undefined>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(record.entries)) {
    if (field.type === "optional" && "default" in field && field.default !== undefined) {
      out[key] = v.getDefault(field as v.OptionalSchema<v.GenericSchema, unknown>);
    }
  }
  return out;
}
