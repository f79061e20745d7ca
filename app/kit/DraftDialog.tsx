import type { ComponentChildren } from "preact";
import { announce } from "./announce";
import { DialogActions } from "./DialogActions";
import { Modal } from "./Modal";
import { type Draft, useDraft } from "./useDraft";

/** What every record dialog takes: the stored record or a new blank one, whose copy it edits and hands back whole. */
export interface RecordDialogProps<T> {
  record: T;
  onSave: (record: T) => void;
  onClose: () => void;
}

interface Props<T> extends RecordDialogProps<T> {
  title: string;
  canSave: (draft: T) => boolean;
  /** The fields, bound to the draft. */
  children: (draft: Draft<T>) => ComponentChildren;
}

/**
 * The modal every record is edited in: its fields over a working copy of `record` (taken when
 * the dialog mounts), then "Cancel" and "Save" (disabled until the copy can be saved).
 */
export function DraftDialog<T extends object>({ record, title, canSave, onSave, onClose, children }: Props<T>) {
  const draft = useDraft<T>(record);
  return (
    <Modal
      open
      onClose={onClose}
      title={title}
      footer={
        <DialogActions
          label="Save"
          disabled={!canSave(draft.value)}
          onConfirm={() => {
            onSave(draft.value);
            announce("Saved");
          }}
          onCancel={onClose}
        />
      }
    >
      {children(draft)}
    </Modal>
  );
}
