import { Button, type ButtonVariant } from "./Button";

interface Props {
  /** What the dialog is for: "Save", "Pay out", "Remove"… */
  label: string;
  onConfirm: () => void;
  onCancel: () => void;
  disabled?: boolean;
  variant?: ButtonVariant;
}

/** A dialog's footer: "Cancel", then the button that does what the dialog is for. */
export function DialogActions({ label, onConfirm, onCancel, disabled, variant }: Props) {
  return (
    <>
      <Button variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
      <Button variant={variant} disabled={disabled} onClick={onConfirm}>
        {label}
      </Button>
    </>
  );
}
