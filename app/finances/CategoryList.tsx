import { RowActions } from "../kit/RowActions";
import { formatMoney } from "../state/format";
import { toDollars } from "../state/money";
import type { CategoryRow } from "./budget";

interface Props {
  rows: readonly CategoryRow[];
  onEdit: (row: CategoryRow) => void;
  onDelete: (row: CategoryRow) => void;
}

const OVER_BUDGET_BAR = "#ef4444";

/** Each category's month spending against its budget, with a bar. */
export function CategoryList({ rows, onEdit, onDelete }: Props) {
  if (rows.length === 0) {
    return <p class="py-2 text-sm text-slate-500">No categories. Add one to start tracking.</p>;
  }
  return (
    <ul class="space-y-4">
      {rows.map(({ category, spent, over, bar }) => (
        <li key={category.id}>
          <div class="flex items-center gap-2">
            <span class="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: category.color }} />
            <span id={`category-${category.id}`} class="min-w-0 flex-1 truncate text-sm font-medium text-slate-800">
              {category.name}
            </span>
            <span class="shrink-0 text-sm tabular-nums">
              <span class={over ? "font-semibold text-[#e11d48]" : "text-[#475569]"}>
                {formatMoney(toDollars(spent))}
              </span>
              <span class="text-slate-400"> / {formatMoney(category.budgeted)}</span>
            </span>
            <RowActions
              onEdit={() => onEdit({ category, spent, over, bar })}
              onDelete={() => onDelete({ category, spent, over, bar })}
              describedBy={`category-${category.id}`}
            />
          </div>
          <div class="mt-1.5 h-2 overflow-hidden rounded-full bg-[#f1f5f9]">
            <div
              data-testid="category-bar"
              class="h-full rounded-full transition-[width]"
              style={{ width: `${bar}%`, backgroundColor: over ? OVER_BUDGET_BAR : category.color }}
            />
          </div>
        </li>
      ))}
    </ul>
  );
}
