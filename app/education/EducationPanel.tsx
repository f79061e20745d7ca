import type { ComponentChildren } from "preact";
import { Button } from "../kit/Button";
import { EmptyState, type EmptyStateProps } from "../kit/EmptyState";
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
