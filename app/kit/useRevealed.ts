import { useEffect, useState } from "preact/hooks";

/** Rows drawn in the first frame; what a window shows at once, with room to scroll. */
const FIRST = 40;
/** Rows added in each later frame, small enough to keep every frame short. */
const STEP = 60;

/**
 * How many of a long list's rows to draw now. The first rows come at once and the rest follow a
 * frame at a time, in order and as ordinary markup, so a long list opens as fast as a short one and
 * every row is soon there for the keyboard and screen readers.
 */
export function useRevealed(total: number): number {
  const [shown, setShown] = useState(FIRST);
  useEffect(() => {
    // Runs after the frame is drawn, so each step costs one frame of its own.
    if (shown < total) setShown((n) => n + STEP);
  }, [shown, total]);
  return Math.min(shown, total);
}
