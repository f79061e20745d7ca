import { useContext } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { PageHeader } from "../kit/PageHeader";
import { RowActions } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import type { ScreenProps } from "../kit/screen";
import { useRecordEditor } from "../kit/useRecordEditor";
import { MemberInviterContext } from "./invitations";
import { MemberDialog } from "./MemberDialog";
import { memberLine, newMember, removeMember, saveMember } from "./members";

const REMOVE_QUESTION = 'Remove this family member? Their items stay but will show as "Family".';

export function MembersScreen({ doc, update }: ScreenProps) {
  const inviteMember = useContext(MemberInviterContext);
  const editor = useRecordEditor(update, (d) => d.members, saveMember, removeMember, {
    confirm: { question: REMOVE_QUESTION, label: "Remove" },
    removed: "Removed",
  });

  // The colour follows the count at the moment of the press.
  const startAdding = () => editor.openNew(newMember(doc));
  const addButton = (text: string) => (
    <Button icon="plus" onClick={startAdding}>
      {text}
    </Button>
  );

  return (
    <div>
      <PageHeader
        icon="users"
        title="Members"
        subtitle="Add the people in your household. They show up across activities, goals and reminders."
        action={addButton("Add member")}
      />

      {doc.members.length === 0 ? (
        <EmptyState
          icon="users"
          title="No members yet"
          body="Start by adding parents and kids. Each member gets their own color and shows up in every other section."
          action={addButton("Add the first member")}
        />
      ) : (
        <ul class="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
          {doc.members.map((member) => (
            <li key={member.id}>
              <Card class="flex items-center gap-3 p-4">
                <Avatar member={member} size={12} />
                <RowText id={`member-${member.id}`} name={member.name} nameClass="truncate font-bold text-slate-900">
                  <p class="text-sm text-slate-500">{memberLine(member)}</p>
                </RowText>
                <RowActions
                  {...editor.rowActions(member)}
                  editLabel="Edit"
                  deleteLabel="Remove"
                  describedBy={`member-${member.id}`}
                />
              </Card>
            </li>
          ))}
        </ul>
      )}

      {editor.dialog(MemberDialog, { inviteMember })}
    </div>
  );
}
