import type { LinkState } from "./householdLink";
// The family document. Its JSON form is both the local storage format and the cloud copy,
// so key names and value forms are fixed: a document written by one installation must be
// read by every other. Keys a version does not know are carried along unchanged.

/** YYYY-MM-DD, a calendar day; never shifted by time zone. */
export type DateText = string;
/** YYYY-MM-DDTHH:MM:SS.sssZ, an instant. */
export type DateTimeText = string;
/** HH:MM on the 24-hour clock. */
export type TimeText = string;

export type DayId = "mon" | "tue" | "wed" | "thu" | "fri" | "sat" | "sun";

export type MemberRole = "parent" | "kid" | "other";

export interface Member {
  id: string;
  name: string;
  role: MemberRole;
  /** Years exactly as typed, kept as text; empty when not given. */
  age: string;
  color: string;
  birthDate?: DateText;
  email?: string;
}

export interface Activity {
  id: string;
  title: string;
  memberId: string;
  day: DayId;
  time: TimeText;
  location: string;
  notes: string;
}

export interface BudgetCategory {
  id: string;
  name: string;
  budgeted: number;
  color: string;
}

export type TransactionType = "expense" | "income";
export type Recurrence = "weekly" | "monthly" | "yearly";

export interface Transaction {
  id: string;
  date: DateText;
  type: TransactionType;
  amount: number;
  categoryId?: string;
  memberId?: string;
  note: string;
  /** Present on a template that posts a copy each cycle. */
  recurring?: Recurrence;
  /** Present on a posted copy: its template's id. */
  recurringFromId?: string;
}

export interface Finances {
  monthlyIncome: number;
  categories: readonly BudgetCategory[];
  transactions: readonly Transaction[];
}

export type GoalCategoryId = "financial" | "career" | "education" | "health" | "personal";

export interface Milestone {
  id: string;
  title: string;
  done: boolean;
}

export interface Goal {
  id: string;
  memberId: string;
  /** Usually a GoalCategoryId; an unknown id is shown as "personal". */
  category: string;
  title: string;
  description: string;
  targetDate: DateText;
  progress: number;
  /** Older documents may lack it; read as none. */
  milestones?: readonly Milestone[];
  /**
   * True while `progress` follows the milestones (set by a tick, cleared when the progress is set
   * by hand), so a merge of ticks made on two devices can set it right again.
   */
  progressFromMilestones?: boolean;
}

export interface Subject {
  id: string;
  kidId: string;
  name: string;
  color: string;
}

export interface Homework {
  id: string;
  kidId: string;
  subjectId: string;
  title: string;
  dueDate: DateText;
  done: boolean;
}

export interface Grade {
  id: string;
  kidId: string;
  subjectId: string;
  score: number;
  max: number;
  label: string;
  date: DateText;
}

export type BookStatus = "to-read" | "reading" | "done";

export interface Book {
  id: string;
  kidId: string;
  title: string;
  author: string;
  status: BookStatus;
  progress: number;
}

export interface Education {
  subjects: readonly Subject[];
  homework: readonly Homework[];
  grades: readonly Grade[];
  reading: readonly Book[];
}

export type ReminderRepeat = "none" | "daily" | "weekly" | "monthly";

export interface Reminder {
  id: string;
  memberId: string;
  title: string;
  datetime: DateTimeText;
  repeat: ReminderRepeat;
  done: boolean;
}

export type ChoreRecurrence = "daily" | "weekly" | "once";

export interface Chore {
  id: string;
  title: string;
  assigneeId: string;
  recurrence: ChoreRecurrence;
  /** Days of a weekly chore, in the order they were switched on. */
  days: readonly DayId[];
  dueDate?: DateText;
  points: number;
  notes: string;
}

/** One chore done on one day; at most one per chore and day. */
export interface ChoreLogEntry {
  id: string;
  choreId: string;
  memberId: string;
  date: DateText;
  points: number;
}

export type LedgerKind = "earned" | "bonus" | "deduction" | "payout" | "adjustment";

/**
 * One change to a member's pocket money. Entries are only ever added (a payout's undo and a chore's
 * untick on its day take theirs away again), and the balance is their sum, never a stored total,
 * so entries made on two devices merge without one overwriting the other.
 */
export interface LedgerEntry {
  id: string;
  memberId: string;
  /** Usually a LedgerKind; a newer version's kind still counts towards the balance. */
  kind: string;
  /** Signed whole cents: what the entry adds to the balance. */
  cents: number;
  date: DateText;
  note: string;
  /** The member who recorded it; a child's own tick for an earning. */
  recordedBy: string;
  /** An earning's chore. */
  choreId?: string;
  /** A payout's expense in the budget, removed with it. */
  transactionId?: string;
}

/**
 * A pocket money rate from a day on. The rate in force on a day is the latest set on or before it,
 * so a change never reprices what was earned before it. Without `memberId` it is the family's rate;
 * with it, that member's own, and a record of theirs without `centsPerPoint` returns them to the family's.
 */
export interface PocketRate {
  id: string;
  memberId?: string;
  /** Whole cents per chore point. */
  centsPerPoint?: number;
  from: DateText;
  setAt: DateTimeText;
}

export interface PocketMoney {
  rates: readonly PocketRate[];
  ledger: readonly LedgerEntry[];
}

export type ShoppingCategory = "groceries" | "household" | "kids" | "health" | "pets" | "other";

export interface ShoppingItem {
  id: string;
  name: string;
  category: ShoppingCategory;
  addedById?: string;
  purchased: boolean;
  addedAt: DateTimeText;
}

export interface FeedEvent {
  id: string;
  feedId: string;
  title: string;
  /** A date, a UTC or floating date-time, or the feed's raw value. */
  start: string;
  end?: string;
  allDay: boolean;
  location?: string;
}

export interface CalendarFeed {
  id: string;
  url: string;
  name: string;
  color: string;
  lastFetched: DateTimeText;
  events: readonly FeedEvent[];
}

export interface SharingLink {
  /** true: household mode; false: local mode. */
  active: boolean;
  householdId?: string;
  /** The household's name as last seen, shown until the cloud answers. */
  householdName?: string;
  /** This device's changes on their way to the household's copy, and the version it has applied. */
  link?: LinkState;
}

export interface Settings {
  remindersAsked: boolean;
  notificationsAllowed?: boolean;
}

export interface FamilyState {
  members: readonly Member[];
  activities: readonly Activity[];
  finances: Finances;
  goals: readonly Goal[];
  education: Education;
  reminders: readonly Reminder[];
  chores: readonly Chore[];
  choreLog: readonly ChoreLogEntry[];
  /** Absent until a family first sets a rate, and in copies written by versions before pocket money. */
  pocketMoney?: PocketMoney;
  shopping: readonly ShoppingItem[];
  feeds: readonly CalendarFeed[];
  sharing: SharingLink;
  settings: Settings;
}

/** A change to the document: a whole new document, or a function of the latest one. */
export type Change = FamilyState | ((doc: FamilyState) => FamilyState);
