import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ChoiceField, TextField } from "../kit/DraftFields";
import { Field } from "../kit/Field";
import { PercentSlider } from "../kit/PercentSlider";
import type { Book } from "../state/types";
import { BOOK_STATUSES, canSaveBook, readNumber } from "./education";

const STATUS_OPTIONS = BOOK_STATUSES.map((status) => ({ value: status, label: status }));

/** The progress is kept while another status is chosen, so switching back finds it again. */
export function BookDialog({ onSave, ...open }: RecordDialogProps<Book>) {
  return (
    <DraftDialog
      {...open}
      title={open.record.title ? "Edit book" : "Add book"}
      canSave={canSaveBook}
      onSave={(book) => onSave({ ...book, progress: readNumber(book.progress) })}
    >
      {(draft) => {
        const progress = readNumber(draft.value.progress);
        return (
          <>
            <TextField draft={draft} name="title" label="Title" />
            <TextField draft={draft} name="author" label="Author" />
            <ChoiceField draft={draft} name="status" label="Status" options={STATUS_OPTIONS} />
            {draft.value.status === "reading" && (
              <Field label={`Progress (${progress}%)`}>
                <PercentSlider
                  value={progress}
                  onChange={(progress) => draft.change({ progress })}
                  accent="accent-[#f59e0b]"
                />
              </Field>
            )}
          </>
        );
      }}
    </DraftDialog>
  );
}
