import { useContext, useState } from "preact/hooks";
import { Icon } from "../kit/Icon";
import { later } from "../kit/onDemand";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import { StorageContext } from "./context";

// Fetched once the button is drawn, after the first page.
const FamilyDataDialog = later(() => import("./FamilyDataDialog").then((m) => m.FamilyDataDialog));

/** The account area's way to export, import and restore the whole family document. */
export function FamilyDataButton({ doc, update }: { doc: FamilyState; update: Update }) {
  const storage = useContext(StorageContext);
  const [open, setOpen] = useState(false);
  if (!storage) return null;
  return (
    <>
      <button
        type="button"
        onClick={() => setOpen(true)}
        class="flex w-full items-center gap-2 rounded-xl px-2 py-2 text-left text-xs text-slate-500 transition hover:bg-slate-50"
      >
        <Icon name="archive" size={16} class="shrink-0" />
        <span class="min-w-0 flex-1">Family data</span>
        <span class="shrink-0 font-semibold text-brand-700">Export / Import</span>
      </button>
      <FamilyDataDialog open={open} onClose={() => setOpen(false)} doc={doc} update={update} storage={storage} />
    </>
  );
}
