import { useState } from "preact/hooks";
import { announce } from "../kit/announce";
import type { ScreenProps } from "../kit/screen";
import { localDateKey } from "../state/dates";
import { memberById } from "../state/lookups";
import { LedgerDialog } from "./LedgerDialog";
import { type ManualKind, recordEntry, undoPayout } from "./ledger";
import { EntryDialog, PayoutDialog, RatesDialog } from "./PocketMoneyDialogs";
import { payOut } from "./payout";
import { setRates } from "./rates";

/** What the chores screen opened: the rates, or one member's ledger. */
export type PocketMoneyOpen = { rates: true } | { rates: false; memberId: string };

interface Props extends Pick<ScreenProps, "doc" | "update"> {
  open: PocketMoneyOpen;
  clock: () => Date;
  onClose: () => void;
}

/** The pocket money dialogs; a payout or an entry opens over the ledger and returns to it. */
export function PocketMoneyLayer({ doc, update, open, clock, onClose }: Props) {
  const [over, setOver] = useState<ManualKind | "payout" | null>(null);
  // Each change reads the clock when it is made, so a dialog left open past midnight dates it right.
  const today = () => localDateKey(clock());

  if (open.rates) {
    return (
      <RatesDialog
        doc={doc}
        today={localDateKey(clock())}
        onClose={onClose}
        onSave={(changes) => {
          update((d) => setRates(d, changes, clock()));
          announce("Rates saved");
          onClose();
        }}
      />
    );
  }
  const member = memberById(doc, open.memberId);
  if (!member) return null;
  return (
    <>
      <LedgerDialog
        doc={doc}
        member={member}
        onClose={onClose}
        onPayOut={() => setOver("payout")}
        onRecord={setOver}
        onUndo={(entryId) => {
          update((d) => undoPayout(d, entryId));
          announce("Payout undone");
        }}
      />
      {over === "payout" && (
        <PayoutDialog
          doc={doc}
          member={member}
          onClose={() => setOver(null)}
          onPay={(draft) => {
            update((d) => payOut(d, draft, today()));
            announce("Paid out");
            setOver(null);
          }}
        />
      )}
      {over !== null && over !== "payout" && (
        <EntryDialog
          doc={doc}
          member={member}
          kind={over}
          onClose={() => setOver(null)}
          onSave={(draft) => {
            update((d) => recordEntry(d, draft, today()));
            announce("Saved");
            setOver(null);
          }}
        />
      )}
    </>
  );
}
