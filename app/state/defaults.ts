import { newId } from "./ids";
import type { BudgetCategory, FamilyState } from "./types";

const DEFAULT_CATEGORIES: ReadonlyArray<Pick<BudgetCategory, "name" | "color">> = [
  { name: "Housing", color: "#6366f1" },
  { name: "Groceries", color: "#10b981" },
  { name: "Kids", color: "#f59e0b" },
  { name: "Transport", color: "#06b6d4" },
  { name: "Fun", color: "#ec4899" },
];

/** A fresh document. Category ids are new each time, so two defaults never share them. */
export function defaultFamilyState(): FamilyState {
  return {
    members: [],
    activities: [],
    finances: {
      monthlyIncome: 0,
      categories: DEFAULT_CATEGORIES.map((c) => ({ id: newId(), name: c.name, budgeted: 0, color: c.color })),
      transactions: [],
    },
    goals: [],
    education: { subjects: [], homework: [], grades: [], reading: [] },
    reminders: [],
    chores: [],
    choreLog: [],
    shopping: [],
    feeds: [],
    sharing: { active: false },
    settings: { remindersAsked: false },
  };
}

/** Nothing entered yet: a fresh document, whatever its category ids and its settings. */
export function isUntouched(doc: FamilyState): boolean {
  const { finances } = doc;
  const lists = [doc.members, doc.activities, doc.goals, doc.reminders, doc.chores, doc.choreLog, doc.shopping];
  const education = Object.values(doc.education ?? {});
  const pocketMoney = [doc.pocketMoney?.rates ?? [], doc.pocketMoney?.ledger ?? []];
  return (
    [...lists, doc.feeds ?? [], finances.transactions, ...education, ...pocketMoney].every(
      (list) => list.length === 0,
    ) &&
    finances.monthlyIncome === 0 &&
    finances.categories.length === DEFAULT_CATEGORIES.length &&
    finances.categories.every((c, i) => {
      const fresh = DEFAULT_CATEGORIES[i];
      return c.name === fresh?.name && c.color === fresh.color && c.budgeted === 0;
    })
  );
}
