import { ColorSwatches } from "../kit/ColorSwatches";
import { ChoiceField, NumberField, TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { MEMBER_COLORS } from "../state/palette";
import type { Member } from "../state/types";
import type { MemberInviter } from "./invitations";
import { MemberInviteField } from "./MemberInviteField";
import { canSaveMember, ROLE_OPTIONS } from "./members";

interface Props extends RecordDialogProps<Member> {
  /** Only in a household can the member be invited to it. */
  inviteMember: MemberInviter | null;
}

/**
 * Edits a working copy of one member. The caller keys this dialog by member id, so opening it on
 * another member starts a fresh copy.
 */
export function MemberDialog({ record: member, inviteMember, onSave, onClose }: Props) {
  const draft = useDraft<Member>(member);

  return (
    <EditDialog
      // The stored name, so clearing the field does not turn an edit into "Add member".
      title={member.name ? `Edit ${member.name}` : "Add member"}
      canSave={canSaveMember(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <TextField draft={draft} name="name" label="Name" placeholder="e.g. Maya" />
      <ChoiceField draft={draft} name="role" label="Role" options={ROLE_OPTIONS} />
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <NumberField label="Age (optional)" text={draft.value.age} onText={(age) => draft.change({ age })} min={0} />
        <TextField
          draft={draft}
          name="birthDate"
          label="Birthday (optional)"
          hint="Drives birthday cards on the calendar"
          type="date"
        />
      </div>
      <Field label="Color" group>
        <ColorSwatches colors={MEMBER_COLORS} value={draft.value.color} onChange={(color) => draft.change({ color })} />
      </Field>
      {inviteMember && (
        <MemberInviteField
          invite={inviteMember}
          memberName={draft.value.name}
          email={draft.value.email ?? ""}
          onEmailChange={(email) => draft.change({ email })}
        />
      )}
    </EditDialog>
  );
}
