/** Offered for members; a new member takes entry (number of members) modulo 10. */
export const MEMBER_COLORS: readonly string[] = [
  "#6366f1",
  "#ec4899",
  "#f59e0b",
  "#10b981",
  "#06b6d4",
  "#8b5cf6",
  "#ef4444",
  "#14b8a6",
  "#3b82f6",
  "#84cc16",
];

/** Offered for budget categories and school subjects. */
export const CHART_COLORS: readonly string[] = [
  "#6366f1",
  "#10b981",
  "#f59e0b",
  "#06b6d4",
  "#ec4899",
  "#8b5cf6",
  "#ef4444",
  "#14b8a6",
];
