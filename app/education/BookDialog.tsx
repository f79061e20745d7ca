import { ChoiceField, TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { Book } from "../state/types";
import { BOOK_STATUSES, canSaveBook, readNumber } from "./education";

type Props = RecordDialogProps<Book>;

const STATUS_OPTIONS = BOOK_STATUSES.map((status) => ({ value: status, label: status }));

/** The progress is kept while another status is chosen, so switching back finds it again. */
export function BookDialog({ record: book, onSave, onClose }: Props) {
  const draft = useDraft<Book>(book);
  const progress = readNumber(draft.value.progress);

  return (
    <EditDialog
      title={book.title ? "Edit book" : "Add book"}
      canSave={canSaveBook(draft.value)}
      onSave={() => onSave({ ...draft.value, progress })}
      onClose={onClose}
    >
      <TextField draft={draft} name="title" label="Title" />
      <TextField draft={draft} name="author" label="Author" />
      <ChoiceField draft={draft} name="status" label="Status" options={STATUS_OPTIONS} />
      {draft.value.status === "reading" && (
        <Field label={`Progress (${progress}%)`}>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={progress}
            onInput={(e) => draft.change({ progress: Number(e.currentTarget.value) })}
            class="w-full accent-[#f59e0b]"
          />
        </Field>
      )}
    </EditDialog>
  );
}
