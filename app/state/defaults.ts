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
