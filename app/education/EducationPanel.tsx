import type { ComponentChildren } from "preact";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState, type EmptyStateProps } from "../kit/EmptyState";
import { RowActions, type RowHandlers } from "../kit/RowActions";
import type { Update } from "../state/holder";
import type { FamilyState, Member } from "../state/types";

/** What every tab's panel is handed: the chosen child and one clock reading. */
export interface PanelProps {
  doc: FamilyState;
  update: Update;
  kid: Member;
  today: string;
}

/** The one button above each panel, to the right, opening the panel's dialog on a new record. */
export function PanelAction({
  label,
  disabled,
  onClick,
}: {
  label: ComponentChildren;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <div class="mb-3 flex justify-end">
      <Button icon="plus" disabled={disabled} onClick={onClick}>
        {label}
      </Button>
    </div>
  );
}

/**
 * A panel of records kept per subject: its button, then what asks for a subject first, what says
 * there is nothing yet, or the records.
 */
export function SubjectRecords({
  label,
  hasSubjects,
  perSubject,
  none,
  onAdd,
  children,
}: {
  label: string;
  hasSubjects: boolean;
  /** Why a subject comes first, e.g. "Grades are recorded per subject." */
  perSubject: string;
  none: EmptyStateProps | null;
  onAdd: () => void;
  children: ComponentChildren;
}) {
  return (
    <>
      <PanelAction label={label} disabled={!hasSubjects} onClick={onAdd} />
      {!hasSubjects ? (
        <EmptyState icon="book" title="Add a subject first" body={perSubject} />
      ) : none ? (
        <EmptyState {...none} />
      ) : (
        children
      )}
    </>
  );
}

/** The small dot in a subject's colour beside its name; grey where the subject is gone. */
export function SubjectDot({ color }: { color: string | undefined }) {
  return <span class="size-2 shrink-0 rounded-full" style={{ backgroundColor: color ?? "#cbd5e1" }} />;
}

interface CardsProps<T> {
  records: readonly T[];
  /** What the name's id starts with: "book" gives "book-" and the record's id. */
  kind: string;
  align: "items-center" | "items-start";
  rowActions: (record: T) => RowHandlers;
  /** The card's content, given the id its name must carry. */
  children: (record: T, nameId: string) => ComponentChildren;
}

/** A grid of cards, one a record: its content, then its edit and delete buttons, described by its name. */
export function RecordCards<T extends { id: string }>({ records, kind, align, rowActions, children }: CardsProps<T>) {
  return (
    <ul class="grid grid-cols-1 gap-3 sm:grid-cols-2 md:grid-cols-3">
      {records.map((record) => {
        const nameId = `${kind}-${record.id}`;
        return (
          <li key={record.id}>
            <Card class={`flex ${align} gap-3 p-4`}>
              {children(record, nameId)}
              <RowActions {...rowActions(record)} describedBy={nameId} />
            </Card>
          </li>
        );
      })}
    </ul>
  );
}
