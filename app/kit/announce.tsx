import { createPortal } from "preact";

// The one polite region, mounted once by the frame. Kept outside the root so that a dialog's inert
// background never silences it.
let region: HTMLElement | null = null;
let pending: ReturnType<typeof setTimeout> | undefined;

/**
 * Tells screen-reader users, in a few words, what an action did ("Added Milk", "Saved"). The region is
 * emptied first and filled a moment later, so the same words twice are heard twice.
 */
export function announce(message: string): void {
  const target = region;
  if (!target) return;
  clearTimeout(pending);
  target.textContent = "";
  pending = setTimeout(() => {
    target.textContent = message;
  }, 50);
}

export function Announcer() {
  return createPortal(
    <div
      ref={(element) => {
        region = element;
      }}
      role="status"
      data-announcer
      class="sr-only"
    />,
    document.body,
  );
}
