import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ChoiceField, ColorField, NumberField, TextField } from "../kit/DraftFields";
import { FieldRow } from "../kit/Field";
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
export function MemberDialog({ inviteMember, ...open }: Props) {
  const { name } = open.record;
  return (
    <DraftDialog
      {...open}
      // The stored name, so clearing the field does not turn an edit into "Add member".
      title={name ? `Edit ${name}` : "Add member"}
      canSave={canSaveMember}
    >
      {(draft) => (
        <>
          <TextField draft={draft} name="name" label="Name" placeholder="e.g. Maya" />
          <ChoiceField draft={draft} name="role" label="Role" options={ROLE_OPTIONS} />
          <FieldRow>
            <NumberField
              label="Age (optional)"
              text={draft.value.age}
              onText={(age) => draft.change({ age })}
              min={0}
            />
            <TextField
              draft={draft}
              name="birthDate"
              label="Birthday (optional)"
              hint="Drives birthday cards on the calendar"
              type="date"
            />
          </FieldRow>
          <ColorField draft={draft} colors={MEMBER_COLORS} />
          {inviteMember && (
            <MemberInviteField
              invite={inviteMember}
              memberName={draft.value.name}
              email={draft.value.email ?? ""}
              onEmailChange={(email) => draft.change({ email })}
            />
          )}
        </>
      )}
    </DraftDialog>
  );
}
