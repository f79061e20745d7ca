import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Choice } from "../kit/Choice";
import { Modal } from "../kit/Modal";
import { RowText } from "../kit/RowText";
import { formatDate } from "../state/format";
import { memberName } from "../state/lookups";
import type { FamilyState, LedgerKind, Member } from "../state/types";
import { balanceOf, entryCents, kindLabel, LEDGER_KINDS, ledgerOf, type ManualKind } from "./ledger";
import { money } from "./PocketMoneyDialogs";

const FILTERS: readonly { value: LedgerKind | "all"; label: string }[] = [
  { value: "all", label: "All" },
  ...LEDGER_KINDS,
];

interface Props {
  doc: FamilyState;
  member: Member;
  onPayOut: () => void;
  onRecord: (kind: ManualKind) => void;
  onUndo: (entryId: string) => void;
  onClose: () => void;
}

/** One member's balance and entries, filtered by kind, with the ways to add to them. */
export function LedgerDialog({ doc, member, onPayOut, onRecord, onUndo, onClose }: Props) {
  const [kind, setKind] = useState<LedgerKind | "all">("all");
  const balance = balanceOf(doc, member.id);
  const entries = ledgerOf(doc, member.id, kind);

  return (
    <Modal
      open
      onClose={onClose}
      title={`${member.name}'s pocket money`}
      footer={
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      }
    >
      <div class="mb-4 flex flex-wrap items-center justify-between gap-3">
        <p>
          <span class="block text-xs font-semibold tracking-wide text-slate-500 uppercase">Balance</span>
          <span class="text-2xl font-bold text-slate-900" data-balance>
            {money(balance)}
          </span>
        </p>
        <Button disabled={balance <= 0} onClick={onPayOut}>
          Pay out
        </Button>
      </div>
      <div class="mb-4 flex flex-wrap gap-2">
        <Button variant="neutral" onClick={() => onRecord("bonus")}>
          Add bonus
        </Button>
        <Button variant="neutral" onClick={() => onRecord("deduction")}>
          Deduct
        </Button>
        <Button variant="neutral" onClick={() => onRecord("adjustment")}>
          Adjust
        </Button>
      </div>
      <div class="mb-3">
        <Choice look="pills" label="Show" value={kind} onChange={setKind} options={FILTERS} />
      </div>
      {entries.length === 0 ? (
        <p class="py-2 text-sm text-slate-500">No entries yet.</p>
      ) : (
        <ul class="divide-y divide-slate-100" aria-label="Entries">
          {entries.map((entry) => {
            const cents = entryCents(entry);
            return (
              <li key={entry.id} class="flex items-center gap-3 py-2">
                <RowText
                  name={
                    <>
                      {kindLabel(entry.kind)}
                      {entry.note ? ` - ${entry.note}` : ""}
                    </>
                  }
                  nameClass="truncate text-sm font-medium text-slate-800"
                >
                  <p class="truncate text-xs text-slate-500">
                    {formatDate(entry.date)} - {memberName(doc, entry.recordedBy)}
                  </p>
                </RowText>
                <span
                  class={`shrink-0 text-sm font-semibold tabular-nums ${cents < 0 ? "text-slate-800" : "text-emerald-700"}`}
                >
                  {cents < 0 ? "-" : "+"}
                  {money(Math.abs(cents))}
                </span>
                {entry.kind === "payout" && (
                  <Button variant="ghost" class="px-2 py-1" aria-label="Undo payout" onClick={() => onUndo(entry.id)}>
                    Undo
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
