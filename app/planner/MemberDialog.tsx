import type { Household } from "../cloud/types";
import { ChoiceRow } from "../kit/ChoiceRow";
import { ColorSwatches } from "../kit/ColorSwatches";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { MEMBER_COLORS } from "../state/palette";
import type { Member } from "../state/types";
import { MemberInviteField } from "./MemberInviteField";
import { canSaveMember, ROLE_OPTIONS } from "./members";

interface Props {
  /** The stored member, or a new blank one; the dialog edits a copy and hands it back whole. */
  member: Member;
  /** Only with a household can the member be invited to it. */
  household: Household | null;
  onSave: (member: Member) => void;
  onClose: () => void;
}

/**
 * Edits a working copy of one member. The caller keys this dialog by member id, so opening it on
 * another member starts a fresh copy.
 */
export function MemberDialog({ member, household, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Member>(member);

  return (
    <EditDialog
      // The stored name, so clearing the field does not turn an edit into "Add member".
      title={member.name ? `Edit ${member.name}` : "Add member"}
      canSave={canSaveMember(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Name">
        <input
          class="input"
          type="text"
          value={draft.name}
          placeholder="e.g. Maya"
          onInput={(e) => change({ name: e.currentTarget.value })}
        />
      </Field>
      <Field label="Role" group>
        <ChoiceRow options={ROLE_OPTIONS} value={draft.role} onChange={(role) => change({ role })} />
      </Field>
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <Field label="Age (optional)">
          <input
            class="input"
            type="number"
            min={0}
            value={draft.age}
            onInput={(e) => change({ age: e.currentTarget.value })}
          />
        </Field>
        <Field label="Birthday (optional)" hint="Drives birthday cards on the calendar">
          <input
            class="input"
            type="date"
            value={draft.birthDate ?? ""}
            onInput={(e) => change({ birthDate: e.currentTarget.value })}
          />
        </Field>
      </div>
      <Field label="Color" group>
        <ColorSwatches colors={MEMBER_COLORS} value={draft.color} onChange={(color) => change({ color })} />
      </Field>
      {household && (
        <MemberInviteField
          household={household}
          memberName={draft.name}
          email={draft.email ?? ""}
          onEmailChange={(email) => change({ email })}
        />
      )}
    </EditDialog>
  );
}
