import { Fragment, type JSX } from "preact";
import { useMemo, useRef, useState } from "preact/hooks";
import { saveEdit } from "../state/edits";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import { announce } from "./announce";
import { useConfirm } from "./ConfirmDialog";
import type { RecordDialogProps } from "./EditDialog";

export interface RecordEditorOptions<T extends { id: string }> {
  update: Update;
  /** Where the records live; read at the moment of saving, so the edit lands on the record as it is then. */
  list: (doc: FamilyState) => readonly T[];
  save: (doc: FamilyState, record: T) => FamilyState;
  remove: (doc: FamilyState, id: string) => FamilyState;
  /** Asked before a removal; without it a record goes at once. */
  confirm?: { question: string; label: string };
  /** What a removal announces; "Deleted" unless given. */
  removed?: string;
}

export interface RecordEditor<T> {
  /** Opens the dialog on a stored record. */
  open(record: T): void;
  /** Opens the dialog on a blank record, not yet in the document. */
  openNew(record: T): void;
  remove(record: T): void;
  /** A row's edit and delete handlers for its record (RowActions' `onEdit` and `onDelete`). */
  rowActions(record: T): { onEdit: () => void; onDelete: () => void };
  /**
   * The open record's dialog, drawn by `render` and remounted for each record, and the removal
   * question when there is one. Placed once in the screen.
   */
  dialog(render: (props: RecordDialogProps<T>, isNew: boolean) => JSX.Element): JSX.Element;
}

/**
 * The list-and-record pattern every record screen shares: one record open at a time in a dialog
 * that edits a copy; saving sets what the dialog changed onto the record as it is now; removing
 * asks first where the screen wants it, and announces. `open`, `openNew` and `remove` keep their
 * identity from drawing to drawing, so memoised rows handed them stay drawn.
 */
export function useRecordEditor<T extends { id: string }>(options: RecordEditorOptions<T>): RecordEditor<T> {
  const [editing, setEditing] = useState<{ record: T; isNew: boolean } | null>(null);
  const [question, ask] = useConfirm();
  const latest = useRef(options);
  latest.current = options;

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
  const dialog: RecordEditor<T>["dialog"] = (render) => (
    <>
      {editing && (
        <Fragment key={editing.record.id}>
          {render(
            {
              record: editing.record,
              onClose: close,
              onSave: (edited) => {
                const { update, list, save } = latest.current;
                update((d) => saveEdit(d, list(d), editing.record, edited, save));
                close();
              },
            },
            editing.isNew,
          )}
        </Fragment>
      )}
      {options.confirm && question}
    </>
  );

  const rowActions = (record: T) => ({ onEdit: () => actions.open(record), onDelete: () => actions.remove(record) });
  return { ...actions, rowActions, dialog };
}
