import type { JSX } from "preact";
import { useCallback, useState } from "preact/hooks";
import { DialogActions } from "./DialogActions";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  open: boolean;
  message: string;
  confirmLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * The in-app yes/no box. It replaces window.confirm(), which the desktop web view draws as a
 * foreign box and which blocks the page's script while it is up.
 */
export function ConfirmDialog({ open, message, confirmLabel = "Remove", onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <Modal
      open={open}
      onClose={onCancel}
      title={message}
      footer={<DialogActions label={confirmLabel} variant="danger" onConfirm={onConfirm} onCancel={onCancel} />}
    />
  );
}

interface Question {
  message: string;
  confirmLabel: string | undefined;
  answer: (confirmed: boolean) => void;
}

export type Ask = (message: string, confirmLabel?: string) => Promise<boolean>;

// Lets a screen write `if (await ask("Remove Ada?")) update(...)`; render `dialog` once anywhere in the screen.
export function useConfirm(): [dialog: JSX.Element, ask: Ask] {
  const [question, setQuestion] = useState<Question | null>(null);
  const ask = useCallback<Ask>(
    (message, confirmLabel) =>
      new Promise<boolean>((resolve) => {
        setQuestion({
          message,
          confirmLabel,
          answer: (confirmed) => {
            setQuestion(null);
            resolve(confirmed);
          },
        });
      }),
    [],
  );
  const dialog = (
    <ConfirmDialog
      open={question !== null}
      message={question?.message ?? ""}
      confirmLabel={question?.confirmLabel}
      onConfirm={() => question?.answer(true)}
      onCancel={() => question?.answer(false)}
    />
  );
  return [dialog, ask];
}
