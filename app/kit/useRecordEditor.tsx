import type { ComponentType, JSX } from "preact";
import { useMemo, useRef, useState } from "preact/hooks";
import { saveEdit } from "../state/edits";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import { announce } from "./announce";
import { useConfirm } from "./ConfirmDialog";
import type { RecordDialogProps } from "./DraftDialog";
import type { RowHandlers } from "./RowActions";

export interface RecordEditorOptions {
  /** Asked before a removal; without it a record goes at once. */
  confirm?: { question: string; label: string };
  /** What a removal announces; "Deleted" unless given. */
  removed?: string;
}

/** What the open record's dialog is handed. */
export interface OpenRecordProps<T> extends RecordDialogProps<T> {
  /** A blank record, not yet in the document. */
  isNew: boolean;
}

export interface RecordEditor<T> {
  /** Opens the dialog on a stored record. */
  open(record: T): void;
  /** Opens the dialog on a blank record, not yet in the document. */
  openNew(record: T): void;
  remove(record: T): void;
  /** A row's edit and delete handlers for its record (RowActions' `onEdit` and `onDelete`). */
  rowActions(record: T): RowHandlers;
  /**
   * The open record's dialog, given `extra` props besides the record's own, and remounted for each
   * record; and the removal question when there is one. Placed once in the screen.
   */
  dialog<P extends object = Record<never, never>>(
    Dialog: ComponentType<OpenRecordProps<T> & NoInfer<P>>,
    extra?: P,
  ): JSX.Element;
}

/**
 * The list-and-record pattern every record screen shares: one record open at a time in a dialog
 * that edits a copy; saving sets what the dialog changed onto the record as it is now in `list`
 * (read at that moment) through `save`; removing through `remove` asks first where the screen
 * wants it, and announces. `open`, `openNew` and `remove` keep their identity from drawing to
 * drawing, so memoised rows handed them stay drawn.
 */
export function useRecordEditor<T extends { id: string }>(
  update: Update,
  list: (doc: FamilyState) => readonly T[],
  save: (doc: FamilyState, record: T) => FamilyState,
  remove: (doc: FamilyState, id: string) => FamilyState,
  options: RecordEditorOptions = {},
): RecordEditor<T> {
  const [editing, setEditing] = useState<{ record: T; isNew: boolean } | null>(null);
  const [question, ask] = useConfirm();
  const latest = useRef({ update, list, save, remove, ...options });
  latest.current = { update, list, save, remove, ...options };

  const actions = useMemo(
    () => ({
      open: (record: T) => setEditing({ record, isNew: false }),
      openNew: (record: T) => setEditing({ record, isNew: true }),
      remove: (record: T) => {
        const go = () => {
          const { update, remove, removed = "Deleted" } = latest.current;
          update((d) => remove(d, record.id));
          announce(removed);
        };
        const { confirm } = latest.current;
        if (!confirm) go();
        else void ask(confirm.question, confirm.label).then((yes) => yes && go());
      },
    }),
    [ask],
  );

  const close = () => setEditing(null);
  function dialog<P extends object>(Dialog: ComponentType<OpenRecordProps<T> & NoInfer<P>>, extra?: P): JSX.Element {
    const open = editing && {
      record: editing.record,
      isNew: editing.isNew,
      onClose: close,
      onSave: (edited: T) => {
        const { update, list, save } = latest.current;
        update((d) => saveEdit(d, list(d), editing.record, edited, save));
        close();
      },
    };
    return (
      <>
        {open && <Dialog key={open.record.id} {...(extra as P)} {...open} />}
        {options.confirm && question}
      </>
    );
  }

  const rowActions = (record: T) => ({ onEdit: () => actions.open(record), onDelete: () => actions.remove(record) });
  return { ...actions, rowActions, dialog };
}
