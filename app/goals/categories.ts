import type { GoalCategoryId } from "../state/types";

/** How each kind of goal is labelled and coloured. */
export interface GoalCategory {
  id: GoalCategoryId;
  label: string;
  color: string;
}

const PERSONAL: GoalCategory = { id: "personal", label: "Personal", color: "#06b6d4" };

export const GOAL_CATEGORIES: readonly GoalCategory[] = [
  { id: "financial", label: "Financial", color: "#10b981" },
  { id: "career", label: "Career", color: "#6366f1" },
  { id: "education", label: "Education", color: "#f59e0b" },
  { id: "health", label: "Health", color: "#ec4899" },
  PERSONAL,
];

/** The category with that id; an unknown id reads as "Personal". */
export function goalCategory(id: string): GoalCategory {
  return GOAL_CATEGORIES.find((c) => c.id === id) ?? PERSONAL;
}
