import { ChoiceRow } from "../kit/ChoiceRow";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { Book } from "../state/types";
import { BOOK_STATUSES, canSaveBook, readNumber } from "./education";

interface Props {
  book: Book;
  onSave: (book: Book) => void;
  onClose: () => void;
}

const STATUS_OPTIONS = BOOK_STATUSES.map((status) => ({ value: status, label: status }));

/** The progress is kept while another status is chosen, so switching back finds it again. */
export function BookDialog({ book, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Book>(book);
  const progress = readNumber(draft.progress);

  return (
    <EditDialog
      title={book.title ? "Edit book" : "Add book"}
      canSave={canSaveBook(draft)}
      onSave={() => onSave({ ...draft, progress })}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <Field label="Author">
        <input
          class="input"
          type="text"
          value={draft.author}
          onInput={(e) => change({ author: e.currentTarget.value })}
        />
      </Field>
      <Field label="Status" group>
        <ChoiceRow options={STATUS_OPTIONS} value={draft.status} onChange={(status) => change({ status })} />
      </Field>
      {draft.status === "reading" && (
        <Field label={`Progress (${progress}%)`}>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={progress}
            onInput={(e) => change({ progress: Number(e.currentTarget.value) })}
            class="w-full accent-[#f59e0b]"
          />
        </Field>
      )}
    </EditDialog>
  );
}
