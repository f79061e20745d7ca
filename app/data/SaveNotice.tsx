import { useContext, useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { downloadText } from "../kit/download";
import { Icon } from "../kit/Icon";
import type { FamilyState } from "../state/types";
import { StorageContext } from "./context";
import { exportFileName } from "./familyData";
import { useSaveProblem } from "./useSaveProblem";

/**
 * Stays in the frame while changes cannot be saved, and goes once a save succeeds (the storage
 * keeps trying by itself). It offers to try at once, or to keep the whole document elsewhere.
 */
export function SaveNotice({ doc }: { doc: FamilyState }) {
  const storage = useContext(StorageContext);
  const problem = useSaveProblem();
  const [detailsShown, setDetailsShown] = useState(false);
  const [trying, setTrying] = useState(false);
  if (!storage || !problem) return null;

  const tryAgain = async () => {
    setTrying(true);
    await storage.flush();
    setTrying(false);
  };
  const saveCopy = () => downloadText(exportFileName(new Date()), "application/json", JSON.stringify(doc));

  return (
    <div
      role="alert"
      data-save-notice
      class="mx-auto mb-4 flex max-w-6xl gap-3 rounded-xl border border-rose-200 bg-rose-50 px-4 py-3 text-sm text-rose-800"
    >
      <Icon name="alert" size={18} class="mt-0.5 shrink-0" />
      <div class="min-w-0 flex-1 space-y-2">
        <p>
          <span class="font-semibold">Your changes cannot be saved.</span> {problem.reason}
          {problem.place && (
            <>
              {" "}
              in <span class="break-all font-medium">{problem.place}</span>
            </>
          )}
          . {problem.advice}
        </p>
        {problem.closeHeld && (
          <p class="font-semibold">
            Kinloom stayed open so that your latest changes are not lost. Try again, or save a copy; closing the window
            again closes it without them.
          </p>
        )}
        <div class="flex flex-wrap items-center gap-2">
          <Button variant="neutral" onClick={tryAgain} disabled={trying}>
            {trying ? "Trying…" : "Try again"}
          </Button>
          <Button variant="neutral" onClick={saveCopy}>
            Save a copy…
          </Button>
          <Button variant="ghost" aria-expanded={detailsShown} onClick={() => setDetailsShown((shown) => !shown)}>
            Details
          </Button>
        </div>
        {detailsShown && <pre class="whitespace-pre-wrap break-all text-xs text-rose-900">{problem.detail}</pre>}
      </div>
    </div>
  );
}
