import { memo } from "preact/compat";
import { ColumnHeads } from "../kit/ColumnHeads";
import { RowActions } from "../kit/RowActions";
import { useRevealed } from "../kit/useRevealed";
import { formatDate, formatMoney } from "../state/format";
import type { BudgetCategory, Member, Transaction } from "../state/types";

interface Props {
  categories: readonly BudgetCategory[];
  members: readonly Member[];
  /** Already in display order. */
  transactions: readonly Transaction[];
  onEdit: (transaction: Transaction) => void;
  onDelete: (transaction: Transaction) => void;
}

const UNCATEGORISED_DOT = "#cbd5e1";

/** Redrawn only when its own props change, so a dialog opening beside it leaves it alone. */
export const TransactionTable = memo(function TransactionTable({
  categories,
  members,
  transactions,
  onEdit,
  onDelete,
}: Props) {
  const revealed = useRevealed(transactions.length);
  if (transactions.length === 0) {
    return <p class="py-2 text-sm text-slate-500">No transactions yet this month.</p>;
  }
  return (
    // Scrolls sideways rather than squeezing the columns in a narrow window.
    <div class="scrollbar-thin -mx-5 overflow-x-auto px-5">
      <table class="w-full min-w-[640px] text-sm">
        <thead>
          <tr class="border-b border-slate-100">
            <ColumnHeads
              columns={["Date", "Description", "Category", "Person"]}
              right={["Amount"]}
              pad="px-3"
              actionsWidth="w-16"
            />
          </tr>
        </thead>
        <tbody class="divide-y divide-slate-100">
          {transactions.slice(0, revealed).map((t) => (
            <TransactionRow
              key={t.id}
              transaction={t}
              category={categories.find((c) => c.id === t.categoryId)}
              person={members.find((m) => m.id === t.memberId)}
              onEdit={onEdit}
              onDelete={onDelete}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
});

interface RowProps {
  transaction: Transaction;
  category: BudgetCategory | undefined;
  person: Member | undefined;
  onEdit: (transaction: Transaction) => void;
  onDelete: (transaction: Transaction) => void;
}

const TransactionRow = memo(function TransactionRow({ transaction: t, category, person, onEdit, onDelete }: RowProps) {
  const income = t.type === "income";
  return (
    <tr class="group hover:bg-slate-50/70">
      <td class="whitespace-nowrap px-3 py-2.5 text-slate-600">
        {formatDate(t.date)}
        {t.recurring && (
          <span class="ml-2 rounded-md bg-[#eef2ff] px-1.5 py-0.5 text-[10px] font-semibold tracking-wide text-[#4338ca] uppercase">
            Recurs
          </span>
        )}
      </td>
      <td id={`transaction-${t.id}`} class="px-3 py-2.5 text-slate-800">
        {t.note || "-"}
      </td>
      <td class="whitespace-nowrap px-3 py-2.5 text-slate-600">
        <span class="inline-flex items-center gap-2">
          <span
            class="size-2.5 shrink-0 rounded-full"
            style={{ backgroundColor: category?.color ?? UNCATEGORISED_DOT }}
          />
          {category?.name ?? "Uncategorised"}
        </span>
      </td>
      <td class="whitespace-nowrap px-3 py-2.5 text-slate-600">{person?.name ?? "-"}</td>
      <td
        class={`whitespace-nowrap px-3 py-2.5 text-right font-semibold tabular-nums ${
          // Emerald 700: the income figures' lighter green is large text; at this size it falls short of 4.5:1.
          income ? "text-emerald-700" : "text-[#1e293b]"
        }`}
      >
        {income ? "+" : "-"}
        {formatMoney(t.amount)}
      </td>
      <td class="px-3 py-1">
        <RowActions
          class="justify-end opacity-0 group-hover:opacity-100 focus-within:opacity-100"
          onEdit={() => onEdit(t)}
          onDelete={() => onDelete(t)}
          describedBy={`transaction-${t.id}`}
        />
      </td>
    </tr>
  );
});
