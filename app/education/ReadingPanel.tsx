import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { RowText } from "../kit/RowText";
import { useRecordEditor } from "../kit/useRecordEditor";
import { BookDialog } from "./BookDialog";
import { PanelAction, type PanelProps, RecordCards } from "./EducationPanel";
import { childBooks, deleteBook, newBook, readNumber, saveBook } from "./education";

export function ReadingPanel({ doc, update, kid }: PanelProps) {
  const editor = useRecordEditor(update, (d) => d.education.reading, saveBook, deleteBook);
  const books = childBooks(doc, kid.id);

  return (
    <div>
      <PanelAction label="Book" onClick={() => editor.openNew(newBook(kid.id))} />
      {books.length === 0 ? (
        <EmptyState
          icon="book"
          title="No books yet"
          body="Track what your kid is reading and how far they've gotten."
        />
      ) : (
        <RecordCards records={books} kind="book" align="items-start" rowActions={editor.rowActions}>
          {(book, nameId) => {
            const progress = readNumber(book.progress);
            return (
              <>
                <span class="grid size-10 shrink-0 place-items-center rounded-xl bg-[#fffbeb] text-[#b45309]">
                  <Icon name="book" size={20} />
                </span>
                <RowText id={nameId} name={book.title} nameClass="truncate font-semibold text-slate-900">
                  <p class="truncate text-xs text-slate-500">
                    {book.author || "Unknown"} • {book.status}
                  </p>
                  {book.status === "reading" && (
                    <div class="mt-2">
                      <div
                        class="h-1.5 overflow-hidden rounded-full bg-[#f1f5f9]"
                        role="progressbar"
                        aria-label={`${book.title} read`}
                        aria-valuemin={0}
                        aria-valuemax={100}
                        aria-valuenow={progress}
                      >
                        <div
                          class="h-full rounded-full bg-[#f59e0b]"
                          style={{ width: `${Math.min(100, Math.max(0, progress))}%` }}
                        />
                      </div>
                      <p class="mt-1 text-xs text-slate-500">{progress}% read</p>
                    </div>
                  )}
                </RowText>
              </>
            );
          }}
        </RecordCards>
      )}
      {editor.dialog(BookDialog)}
    </div>
  );
}
