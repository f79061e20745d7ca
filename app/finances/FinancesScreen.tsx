import type { ComponentChildren } from "preact";
import { useCallback, useId, useMemo, useState } from "preact/hooks";
import { announce } from "../kit/announce";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { useConfirm } from "../kit/ConfirmDialog";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import type { ScreenProps } from "../kit/screen";
import { toDateText } from "../state/dates";
import { saveEdit } from "../state/edits";
import { formatMoney } from "../state/format";
import { newId } from "../state/ids";
import { toDollars } from "../state/money";
import type { BudgetCategory, Transaction } from "../state/types";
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

type Editing =
  { kind: "transaction"; record: Transaction; isNew: boolean } | { kind: "category"; record: BudgetCategory } | null;

/** The current month's budget: figures, categories and transactions. */
export function FinancesScreen({ doc, update }: ScreenProps) {
  const [editing, setEditing] = useState<Editing>(null);
  const [confirmDialog, ask] = useConfirm();
  // One clock reading per drawing, so every figure agrees on which month this is.
  const now = new Date();

  const { income, spending, budget, net, used } = monthFigures(doc, now);

  const close = () => setEditing(null);
  // Kept from drawing to drawing, so the table is left alone while a dialog opens and closes.
  const monthKey = toDateText(now).slice(0, 7);
  const transactions = doc.finances.transactions;
  // The month's key stands for the clock reading, which changes at every drawing.
  const shown = useMemo(() => monthTransactions(doc, now), [transactions, monthKey]);
  const editTransaction = useCallback(
    (t: Transaction) => setEditing({ kind: "transaction", record: t, isNew: false }),
    [],
  );
  const removeTransaction = useCallback(
    (t: Transaction) => {
      update((d) => deleteTransaction(d, t.id));
      announce("Deleted");
    },
    [update],
  );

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
            <Button variant="neutral" onClick={() => setEditing({ kind: "category", record: newCategory(newId()) })}>
              <Icon name="plus" size={18} />
              Category
            </Button>
            <Button
              onClick={() =>
                setEditing({
                  kind: "transaction",
                  record: newTransaction(doc, newId(), toDateText(new Date())),
                  isNew: true,
                })
              }
            >
              <Icon name="plus" size={18} />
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
            onEdit={({ category }) => setEditing({ kind: "category", record: category })}
            onDelete={async ({ category }) => {
              if (!(await ask(DELETE_CATEGORY_QUESTION, "OK"))) return;
              update((d) => deleteCategory(d, category.id));
              announce("Deleted");
            }}
          />
        </Panel>
        <Panel title="Transactions">
          <TransactionTable
            categories={doc.finances.categories}
            members={doc.members}
            transactions={shown}
            onEdit={editTransaction}
            onDelete={removeTransaction}
          />
        </Panel>
      </div>

      {editing?.kind === "transaction" && (
        <TransactionDialog
          key={editing.record.id}
          doc={doc}
          record={editing.record}
          isNew={editing.isNew}
          onClose={close}
          onSave={(t) => {
            update((d) => saveEdit(d, d.finances.transactions, editing.record, t, saveTransaction));
            close();
          }}
        />
      )}
      {editing?.kind === "category" && (
        <CategoryDialog
          key={editing.record.id}
          record={editing.record}
          onClose={close}
          onSave={(c) => {
            update((d) => saveEdit(d, d.finances.categories, editing.record, c, saveCategory));
            close();
          }}
        />
      )}
      {confirmDialog}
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
