import { type ComponentChildren, createPortal } from "preact";
import { useId, useLayoutEffect, useRef } from "preact/hooks";
import { Icon } from "./Icon";
import { useLayer } from "./layer";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ComponentChildren;
  children?: ComponentChildren;
  footer?: ComponentChildren;
}

// Open dialogs, innermost last: Escape closes only the innermost one, so a confirmation
// opened over an edit dialog does not take the edit dialog with it.
const openDialogs: object[] = [];

const FOCUSABLE = "input, select, textarea, button, [href], [tabindex]:not([tabindex='-1'])";

// A field marked autofocus wins over the first control (a tab switch above it, say); without a
// control in the body, the panel itself takes the focus so the title is read first.
function firstFocus(veil: HTMLElement): HTMLElement | null {
  return (
    veil.querySelector<HTMLElement>("[data-modal-body] [autofocus]") ??
    veil.querySelector<HTMLElement>(`[data-modal-body] :is(${FOCUSABLE})`) ??
    veil.querySelector<HTMLElement>("[role=dialog]")
  );
}

export function Modal({ open, onClose, title, children, footer }: ModalProps) {
  const titleId = useId();
  const veil = useRef<HTMLDivElement>(null);
  // Callers pass a fresh arrow on every render; the effect below must not restart for it.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useLayer(veil, open, firstFocus);

  // Laid out with the dialog itself, so the page never shows a frame with the dialog gone but
  // its scrolling still locked.
  useLayoutEffect(() => {
    if (!open) return;
    const token = {};
    openDialogs.push(token);
    const body = document.body;
    const previousOverflow = body.style.overflow;
    body.style.overflow = "hidden";

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || openDialogs[openDialogs.length - 1] !== token) return;
      event.preventDefault();
      closeRef.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      openDialogs.splice(openDialogs.indexOf(token), 1);
      body.style.overflow = previousOverflow;
    };
  }, [open]);

  if (!open) return null;
  // Rendered at the end of the body: an animating section (a transform) must not become the
  // containing block of the fixed veil.
  return createPortal(
    // The veil deliberately ignores presses, so a stray tap never discards a half-filled form.
    <div ref={veil} class="fade-in fixed inset-0 z-50 flex items-end justify-center bg-slate-900/40 sm:items-center">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        class="flex max-h-[92vh] w-full flex-col rounded-t-2xl bg-white pretty-shadow-lg outline-none sm:m-4 sm:max-w-lg sm:rounded-2xl"
      >
        <div class="flex items-center justify-between gap-3 border-b border-slate-100 px-5 py-4">
          <h2 id={titleId} class="font-semibold text-slate-900">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={() => closeRef.current()}
            class="shrink-0 rounded-lg p-1.5 text-slate-500 transition hover:bg-slate-100"
          >
            <Icon name="x" />
          </button>
        </div>
        {children !== undefined && (
          <div data-modal-body class="scrollbar-thin overflow-y-auto px-5 py-4">
            {children}
          </div>
        )}
        {footer !== undefined && (
          <div class="flex justify-end gap-2 border-t border-slate-100 sm:rounded-b-2xl bg-slate-50/60 px-5 py-3">
            {footer}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
