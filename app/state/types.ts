import type * as v from "valibot";
import type * as schema from "./schema";

// The family document's types, as its schema declares them (see ./schema for every field).

type Of<T extends v.GenericSchema> = v.InferOutput<T>;

/** YYYY-MM-DD, a calendar day; never shifted by time zone. */
export type DateText = string;
/** YYYY-MM-DDTHH:MM:SS.sssZ, an instant. */
export type DateTimeText = string;
/** HH:MM on the 24-hour clock. */
export type TimeText = string;

export type DayId = Of<typeof schema.dayId>;
export type MemberRole = Of<typeof schema.memberRole>;
export type Member = Of<typeof schema.member>;
export type Activity = Of<typeof schema.activity>;

export type BudgetCategory = Of<typeof schema.budgetCategory>;
export type TransactionType = Of<typeof schema.transactionType>;
export type Recurrence = Of<typeof schema.recurrence>;
export type Transaction = Of<typeof schema.transaction>;
export type Finances = Of<typeof schema.finances>;

/** The categories a goal is usually filed under. */
export type GoalCategoryId = "financial" | "career" | "education" | "health" | "personal";
export type Milestone = Of<typeof schema.milestone>;
export type Goal = Of<typeof schema.goal>;

export type Subject = Of<typeof schema.subject>;
export type Homework = Of<typeof schema.homework>;
export type Grade = Of<typeof schema.grade>;
export type BookStatus = Of<typeof schema.bookStatus>;
export type Book = Of<typeof schema.book>;
export type Education = Of<typeof schema.education>;

export type ReminderRepeat = Of<typeof schema.reminderRepeat>;
export type Reminder = Of<typeof schema.reminder>;

export type ChoreRecurrence = Of<typeof schema.choreRecurrence>;
export type Chore = Of<typeof schema.chore>;
export type ChoreLogEntry = Of<typeof schema.choreLogEntry>;

/** The kinds of pocket money entry this version makes. */
export type LedgerKind = "earned" | "bonus" | "deduction" | "payout" | "adjustment";
export type LedgerEntry = Of<typeof schema.ledgerEntry>;
export type PocketRate = Of<typeof schema.pocketRate>;
export type PocketMoney = Of<typeof schema.pocketMoney>;

export type ShoppingCategory = Of<typeof schema.shoppingCategory>;
export type ShoppingItem = Of<typeof schema.shoppingItem>;

export type FeedEvent = Of<typeof schema.feedEvent>;
export type CalendarFeed = Of<typeof schema.calendarFeed>;

export type SharingLink = Of<typeof schema.sharingLink>;
export type Settings = Of<typeof schema.settings>;

export type FamilyState = Of<typeof schema.familyState>;

/** A change to the document: a whole new document, or a function of the latest one. */
export type Change = FamilyState | ((doc: FamilyState) => FamilyState);
