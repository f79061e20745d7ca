import type { RefObject } from "preact";
import { useEffect } from "preact/hooks";

const FOCUSABLE =
  "input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [href], [tabindex]:not([tabindex='-1'])";

/** The controls of `container` that Tab reaches, in document order. */
export function tabbable(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

/**
 * While `open`, `layer` (a dialog, sheet or menu rendered as a child of the body) holds the
 * keyboard: the rest of the page is inert, Tab and Shift+Tab cycle inside it, focus moves in
 * (to what `initialFocus` picks, or the first control) and goes back to the opener on close.
 * Layers stack: one opened over another makes the lower one inert until it closes.
 */
export function useLayer(
  layer: RefObject<HTMLElement | null>,
  open: boolean,
  initialFocus?: (layer: HTMLElement) => HTMLElement | null | undefined,
): void {
  // The picker is read once per opening, so callers may pass a fresh arrow on every render.
  useEffect(() => {
    const root = layer.current;
    if (!open || !root) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const silenced = [...document.body.children].filter(
      (element): element is HTMLElement =>
        element instanceof HTMLElement && element !== root && !element.inert && !element.hasAttribute("data-announcer"),
    );
    for (const element of silenced) element.inert = true;
    (initialFocus?.(root) ?? tabbable(root)[0] ?? root).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || root.inert) return;
      const controls = tabbable(root);
      const first = controls[0];
      const last = controls[controls.length - 1];
      if (!first || !last) {
        event.preventDefault();
        return;
      }
      const active = document.activeElement;
      const inside = active instanceof Node && root.contains(active);
      if (event.shiftKey && (active === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      for (const element of silenced) element.inert = false;
      if (opener?.isConnected) opener.focus();
    };
  }, [open, layer]);
}
