import type { ComponentChildren } from "preact";
import { announce } from "./announce";
import { Button } from "./Button";
import { Modal } from "./Modal";

/** What every record dialog takes: the stored record or a new blank one, whose copy it edits and hands back whole. */
export interface RecordDialogProps<T> {
  record: T;
  onSave: (record: T) => void;
  onClose: () => void;
}

interface Props {
  title: string;
  canSave: boolean;
  onSave: () => void;
  onClose: () => void;
  children: ComponentChildren;
}

/** The modal every record is edited in: its fields, then "Cancel" and "Save" (disabled until the record can be saved). */
export function EditDialog({ title, canSave, onSave, onClose, children }: Props) {
  return (
    <Modal
      open
      onClose={onClose}
      title={title}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button
            disabled={!canSave}
            onClick={() => {
              onSave();
              announce("Saved");
            }}
          >
            Save
          </Button>
        </>
      }
    >
      {children}
    </Modal>
  );
}
