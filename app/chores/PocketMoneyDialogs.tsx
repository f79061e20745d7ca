import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { Choice } from "../kit/Choice";
import { DialogActions } from "../kit/DialogActions";
import { Field, InputField } from "../kit/Field";
import { memberOptions } from "../kit/MemberField";
import { Modal } from "../kit/Modal";
import { Select } from "../kit/Select";
import { formatMoney } from "../state/format";
import { centsInput, parseCents, toDollars } from "../state/money";
import type { FamilyState, Member } from "../state/types";
import { balanceOf, type EntryDraft, entryProblem, type ManualKind, recorders } from "./ledger";
import { newPayout, type PayoutDraft, POCKET_MONEY_CATEGORY_ID, payoutProblem, pocketMoneyCategory } from "./payout";
import { changedRates, familyRateOn, ownRateOn, type RateChanges } from "./rates";

/** Cents as the screens write them: "$12.50". */
export function money(cents: number): string {
  return formatMoney(toDollars(cents));
}

/** A small red line under the fields, read out when it appears. */
function Problem({ children }: { children: ComponentChildren }) {
  return (
    <p role="alert" class="mt-1 text-sm text-rose-700">
      {children}
    </p>
  );
}

function AmountField(props: { label: string; text: string; onText: (text: string) => void; hint?: string }) {
  return (
    <Field label={props.label} hint={props.hint}>
      <input
        class="input"
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={props.text}
        onInput={(e) => props.onText(e.currentTarget.value)}
      />
    </Field>
  );
}

interface EntryFieldsProps {
  doc: FamilyState;
  member: Member;
  amount: string;
  onAmount: (text: string) => void;
  /** Shown once an amount is typed. */
  problem: string | null;
  note: string;
  onNote: (note: string) => void;
  notePlaceholder?: string;
  recordedBy: string;
  onRecordedBy: (id: string) => void;
}

/** What every entry in a member's pocket money asks: the amount against the balance, a note, and who recorded it. */
function EntryFields(props: EntryFieldsProps) {
  return (
    <>
      <AmountField
        label="Amount ($)"
        text={props.amount}
        onText={props.onAmount}
        hint={`Balance: ${money(balanceOf(props.doc, props.member.id))}`}
      />
      {props.amount.trim() !== "" && props.problem && <Problem>{props.problem}</Problem>}
      <InputField
        label="Note (optional)"
        value={props.note}
        onInput={props.onNote}
        placeholder={props.notePlaceholder}
      />
      <Field label="Recorded by">
        <Select
          value={props.recordedBy}
          onChange={props.onRecordedBy}
          options={memberOptions(recorders(props.doc.members))}
        />
      </Field>
    </>
  );
}

/** The first parent, or the first member of a family without one. */
export function firstRecorder(doc: FamilyState): string {
  return recorders(doc.members)[0]?.id ?? "";
}

/** What every pocket money dialog is handed. */
interface DialogProps {
  doc: FamilyState;
  onClose: () => void;
}

interface RatesProps extends DialogProps {
  today: string;
  onSave: (changes: RateChanges) => void;
}

/** The family's rate per point and each child's own; an empty child's field means the family's rate. */
export function RatesDialog({ doc, today, onSave, onClose }: RatesProps) {
  const children = doc.members.filter((m) => m.role !== "parent");
  const [family, setFamily] = useState(() => centsInput(familyRateOn(doc, today)));
  const [own, setOwn] = useState<Record<string, string>>(() =>
    Object.fromEntries(children.map((m) => [m.id, textOf(ownRateOn(doc, m.id, today))])),
  );
  const [opened] = useState<RateChanges>(() => ({
    family: familyRateOn(doc, today),
    members: new Map(children.map((m) => [m.id, ownRateOn(doc, m.id, today)])),
  }));
  const familyCents = parseCents(family);
  const ownCents = new Map(children.map((m) => [m.id, own[m.id]?.trim() ? parseCents(own[m.id] ?? "") : null]));
  const unreadable = familyCents === null || children.some((m) => own[m.id]?.trim() && ownCents.get(m.id) === null);

  return (
    <Modal
      open
      onClose={onClose}
      title="Pocket money rates"
      footer={
        <DialogActions
          onCancel={onClose}
          label="Save"
          disabled={unreadable}
          onConfirm={() =>
            familyCents !== null && onSave(changedRates(opened, { family: familyCents, members: ownCents }))
          }
        />
      }
    >
      <p class="mb-3 text-sm text-slate-600">
        A change applies from today. What was earned before keeps the rate it was earned at.
      </p>
      <AmountField label="Family rate: 1 point = $" text={family} onText={setFamily} hint="0 for no pocket money" />
      {children.map((m) => (
        <Field key={m.id} label={`${m.name}: 1 point = $`} hint="Empty for the family rate">
          <input
            class="input"
            type="text"
            inputMode="decimal"
            autoComplete="off"
            placeholder="Family rate"
            value={own[m.id] ?? ""}
            onInput={(e) => setOwn({ ...own, [m.id]: e.currentTarget.value })}
          />
        </Field>
      ))}
      {unreadable && <Problem>Write each rate in dollars and cents, such as 0.10.</Problem>}
    </Modal>
  );
}

function textOf(cents: number | null): string {
  return cents === null ? "" : centsInput(cents);
}

interface PayoutProps extends DialogProps {
  member: Member;
  onPay: (draft: PayoutDraft) => void;
}

export function PayoutDialog({ doc, member, onPay, onClose }: PayoutProps) {
  const [draft, setDraft] = useState(() => newPayout(doc, member.id, firstRecorder(doc)));
  const [amount, setAmount] = useState(() => centsInput(draft.cents));
  const change = (fields: Partial<PayoutDraft>) => setDraft({ ...draft, ...fields });
  const cents = parseCents(amount);
  const ready = { ...draft, cents: cents ?? 0 };
  const problem = cents === null ? "Write the amount in dollars and cents, such as 5.50." : payoutProblem(doc, ready);
  const existing = pocketMoneyCategory(doc);
  const categories = [
    ...doc.finances.categories.map((c) => ({ value: c.id, label: c.name })),
    ...(existing ? [] : [{ value: POCKET_MONEY_CATEGORY_ID, label: "Pocket money (new)" }]),
    { value: "", label: "Uncategorised" },
  ];

  return (
    <Modal
      open
      onClose={onClose}
      title={`Pay out to ${member.name}`}
      footer={
        <DialogActions onCancel={onClose} label="Pay out" disabled={problem !== null} onConfirm={() => onPay(ready)} />
      }
    >
      <p class="mb-3 rounded-xl bg-amber-50 p-3 text-sm text-amber-900">
        Kinloom only keeps the record: no real money moves. Hand the money over yourself.
      </p>
      <EntryFields
        {...{ doc, member, amount, problem }}
        onAmount={setAmount}
        note={draft.note}
        onNote={(note) => change({ note })}
        recordedBy={draft.recordedBy}
        onRecordedBy={(recordedBy) => change({ recordedBy })}
      />
      <label class="mb-3 flex items-center gap-2 text-sm text-slate-700">
        <input
          type="checkbox"
          checked={draft.toBudget}
          onChange={(e) => change({ toBudget: e.currentTarget.checked })}
        />
        Record it as an expense in Finances
      </label>
      {draft.toBudget && (
        <Field label="Budget category">
          <select
            class="input"
            value={draft.categoryId}
            onChange={(e) => change({ categoryId: e.currentTarget.value })}
          >
            {categories.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </Field>
      )}
    </Modal>
  );
}

const ENTRY_TITLES: Record<ManualKind, string> = { bonus: "Bonus", deduction: "Deduction", adjustment: "Adjustment" };

interface EntryProps extends DialogProps {
  member: Member;
  kind: ManualKind;
  onSave: (draft: EntryDraft) => void;
}

/** A bonus, a deduction, or an adjustment either way. */
export function EntryDialog({ doc, member, kind, onSave, onClose }: EntryProps) {
  const [amount, setAmount] = useState("");
  const [direction, setDirection] = useState<"add" | "remove">("add");
  const [note, setNote] = useState("");
  const [recordedBy, setRecordedBy] = useState(() => firstRecorder(doc));
  const cents = parseCents(amount);
  const signed = kind === "adjustment" && direction === "remove" ? -(cents ?? 0) : (cents ?? 0);
  const draft: EntryDraft = { memberId: member.id, kind, cents: signed, note, recordedBy };
  const problem = cents === null ? "Write the amount in dollars and cents, such as 1.50." : entryProblem(doc, draft);

  return (
    <Modal
      open
      onClose={onClose}
      title={`${ENTRY_TITLES[kind]} for ${member.name}`}
      footer={
        <DialogActions onCancel={onClose} label="Save" disabled={problem !== null} onConfirm={() => onSave(draft)} />
      }
    >
      {kind === "adjustment" && (
        <Field label="Direction" group>
          <Choice
            look="row"
            value={direction}
            onChange={setDirection}
            options={[
              { value: "add", label: "Add" },
              { value: "remove", label: "Take away" },
            ]}
          />
        </Field>
      )}
      <EntryFields
        {...{ doc, member, amount, problem }}
        onAmount={setAmount}
        note={note}
        onNote={setNote}
        notePlaceholder={kind === "bonus" ? "e.g. Extra help" : undefined}
        recordedBy={recordedBy}
        onRecordedBy={setRecordedBy}
      />
    </Modal>
  );
}
