import type { ComponentChildren } from "preact";
import { Button } from "../kit/Button";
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
