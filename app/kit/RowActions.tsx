import { Icon } from "./Icon";

/** What a record's row does with its two buttons. */
export interface RowHandlers {
  onEdit: () => void;
  onDelete: () => void;
}

export interface RowActionsProps extends Partial<RowHandlers> {
  editLabel?: string;
  deleteLabel?: string;
  /** The id of the element that names the row's item, heard after each button's label ("Edit, Milk"). */
  describedBy?: string;
  /** For example "opacity-0 group-hover:opacity-100" where the actions show only on hover. */
  class?: string;
}

const ACTION = "rounded-lg p-1.5 transition";

/** For `class`: actions that show only while the pointer is over their row (a `group`), or while one has focus. */
export const HOVER_ACTIONS = "opacity-0 transition group-hover:opacity-100 focus-within:opacity-100";

export function RowActions({
  onEdit,
  onDelete,
  editLabel = "Edit",
  deleteLabel = "Delete",
  describedBy,
  class: className,
}: RowActionsProps) {
  return (
    <div class={`flex shrink-0 items-center gap-0.5 ${className ?? ""}`}>
      {onEdit && (
        <button
          type="button"
          title={editLabel}
          aria-label={editLabel}
          aria-describedby={describedBy}
          onClick={onEdit}
          class={`${ACTION} text-slate-400 hover:text-slate-700`}
        >
          <Icon name="pencil" size={16} />
        </button>
      )}
      {onDelete && (
        <button
          type="button"
          title={deleteLabel}
          aria-label={deleteLabel}
          aria-describedby={describedBy}
          onClick={onDelete}
          class={`${ACTION} text-rose-400 hover:text-rose-700`}
        >
          <Icon name="trash" size={16} />
        </button>
      )}
    </div>
  );
}
