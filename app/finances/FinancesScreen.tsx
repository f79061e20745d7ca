import type { ComponentChildren } from "preact";
import { useId, useMemo, useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { PageHeader } from "../kit/PageHeader";
import type { ScreenProps } from "../kit/screen";
import { useRecordEditor } from "../kit/useRecordEditor";
import { toDateText } from "../state/dates";
import { formatMoney } from "../state/format";
import { newId } from "../state/ids";
import { toDollars } from "../state/money";
import {
  categoryRows,
  deleteCategory,
  deleteTransaction,
  monthFigures,
  monthTransactions,
  newCategory,
  newTransaction,
  numberFromField,
  saveCategory,
  saveTransaction,
  setMonthlyIncome,
} from "./budget";
import { CategoryDialog } from "./CategoryDialog";
import { CategoryList } from "./CategoryList";
import { exportTransactionsCsv } from "./csv";
import { TransactionDialog } from "./TransactionDialog";
import { TransactionTable } from "./TransactionTable";

const DELETE_CATEGORY_QUESTION = "Delete this category? Transactions in it will be kept but uncategorised.";
const GREEN = "text-[#059669]";
const RED = "text-[#e11d48]";

const monthFormat = new Intl.DateTimeFormat(undefined, { month: "long", year: "numeric" });

/** The current month's budget: figures, categories and transactions. */
export function FinancesScreen({ doc, update }: ScreenProps) {
  const transactionEditor = useRecordEditor(update, (d) => d.finances.transactions, saveTransaction, deleteTransaction);
  const categoryEditor = useRecordEditor(update, (d) => d.finances.categories, saveCategory, deleteCategory, {
    confirm: { question: DELETE_CATEGORY_QUESTION, label: "OK" },
  });
  // One clock reading per drawing, so every figure agrees on which month this is.
  const now = new Date();

  const { income, spending, budget, net, used } = monthFigures(doc, now);

  // Kept from drawing to drawing, so the table is left alone while a dialog opens and closes.
  const monthKey = toDateText(now).slice(0, 7);
  const transactions = doc.finances.transactions;
  // The month's key stands for the clock reading, which changes at every drawing.
  const shown = useMemo(() => monthTransactions(doc, now), [transactions, monthKey]);

  return (
    <div>
      <PageHeader
        icon="wallet"
        title="Finances"
        subtitle={`Budget for ${monthFormat.format(now)}`}
        wrap
        action={
          <>
            <Button variant="neutral" onClick={() => exportTransactionsCsv(doc, new Date())}>
              Export CSV
            </Button>
            <Button icon="plus" variant="neutral" onClick={() => categoryEditor.openNew(newCategory(newId()))}>
              Category
            </Button>
            <Button
              icon="plus"
              onClick={() => transactionEditor.openNew(newTransaction(doc, newId(), toDateText(new Date())))}
            >
              Transaction
            </Button>
          </>
        }
      />

      <div class="mb-5 grid grid-cols-1 gap-3 md:grid-cols-3 md:gap-4">
        <Figure label="Income (this month)" value={formatMoney(toDollars(income))} tone={GREEN}>
          <IncomeField value={doc.finances.monthlyIncome} onChange={(v) => update((d) => setMonthlyIncome(d, v))} />
        </Figure>
        <Figure label="Spent" value={formatMoney(toDollars(spending))} tone={RED}>
          {formatMoney(toDollars(budget))} budgeted
        </Figure>
        <Figure label="Net" value={formatMoney(toDollars(net))} tone={net >= 0 ? GREEN : RED}>
          {used === null ? "No budget set" : `${used}% of budget used`}
        </Figure>
      </div>

      <div class="space-y-5">
        <Panel title="Categories">
          <CategoryList
            rows={categoryRows(doc, now)}
            onEdit={({ category }) => categoryEditor.open(category)}
            onDelete={({ category }) => categoryEditor.remove(category)}
          />
        </Panel>
        <Panel title="Transactions">
          <TransactionTable
            categories={doc.finances.categories}
            members={doc.members}
            transactions={shown}
            onEdit={transactionEditor.open}
            onDelete={transactionEditor.remove}
          />
        </Panel>
      </div>

      {transactionEditor.dialog(TransactionDialog, { doc })}
      {categoryEditor.dialog(CategoryDialog)}
    </div>
  );
}

function Figure(props: { label: string; value: string; tone: string; children: ComponentChildren }) {
  return (
    <section aria-label={props.label}>
      <Card class="h-full p-5">
        <p class="text-xs font-semibold tracking-wide text-slate-500 uppercase">{props.label}</p>
        <p class={`mt-1 text-2xl font-bold tabular-nums ${props.tone}`}>{props.value}</p>
        <div class="mt-1 text-xs text-slate-500">{props.children}</div>
      </Card>
    </section>
  );
}

/**
 * Every change is stored at once. The field keeps its own text while that text reads as the
 * stored number, so half-typed input such as "12." stays as typed; a value changed elsewhere
 * (another device) replaces it.
 */
function IncomeField({ value, onChange }: { value: number; onChange: (value: number) => void }) {
  const [text, setText] = useState(String(value));
  const shown = numberFromField(text) === Number(value) ? text : String(value);
  return (
    <label class="flex items-center gap-2">
      <span>Recurring monthly:</span>
      <input
        class="input w-28 py-1"
        type="number"
        min={0}
        value={shown}
        onInput={(e) => {
          const typed = e.currentTarget.value;
          setText(typed);
          onChange(numberFromField(typed));
        }}
      />
    </label>
  );
}

function Panel({ title, children }: { title: string; children: ComponentChildren }) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId}>
      <Card class="p-5">
        <h2 id={headingId} class="mb-3 font-semibold text-slate-900">
          {title}
        </h2>
        {children}
      </Card>
    </section>
  );
}
