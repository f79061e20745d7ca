import { useContext, useEffect, useState } from "preact/hooks";
import { Icon } from "../kit/Icon";
import { StorageContext } from "./context";

/** Stays in the frame while changes cannot be saved, and goes once a save succeeds. */
export function SaveNotice() {
  const storage = useContext(StorageContext);
  const [problem, setProblem] = useState(storage?.problem ?? null);
  useEffect(() => {
    if (!storage) return;
    setProblem(storage.problem);
    return storage.onProblem(() => setProblem(storage.problem));
  }, [storage]);
  if (!problem) return null;
  return (
    <div
      role="alert"
      data-save-notice
      class="mx-auto mb-4 flex max-w-6xl gap-3 rounded-xl border border-rose-200 bg-rose-50 px-4 py-3 text-sm text-rose-800"
    >
      <Icon name="alert" size={18} class="mt-0.5 shrink-0" />
      <p>
        <span class="font-semibold">Your changes cannot be saved.</span> {problem.reason}. {problem.advice}
      </p>
    </div>
  );
}
