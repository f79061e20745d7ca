import { useContext, useEffect, useState } from "preact/hooks";
import type { SaveProblem } from "../state/storage";
import { StorageContext } from "./context";

/** The storage's current save problem; the calling component redraws as problems come and go. */
export function useSaveProblem(): SaveProblem | null {
  const storage = useContext(StorageContext);
  const [problem, setProblem] = useState(storage?.problem ?? null);
  useEffect(() => {
    if (!storage) return;
    setProblem(storage.problem);
    return storage.onProblem(() => setProblem(storage.problem));
  }, [storage]);
  return problem;
}
