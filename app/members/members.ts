import { newId } from "../state/ids";
import { removeById, upsertById } from "../state/lists";
import { MEMBER_COLORS } from "../state/palette";
import type { FamilyState, Member, MemberRole } from "../state/types";

export const ROLE_OPTIONS: readonly { value: MemberRole; label: string }[] = [
  { value: "parent", label: "Parent" },
  { value: "kid", label: "Kid" },
  { value: "other", label: "Other" },
];

/**
 * A blank member to edit. Its colour follows the current count, so colours cycle through the
 * palette as members are added and may repeat after a removal.
 */
export function newMember(doc: FamilyState): Member {
  return {
    id: newId(),
    name: "",
    role: "parent",
    age: "",
    color: MEMBER_COLORS[doc.members.length % MEMBER_COLORS.length] ?? "#6366f1",
  };
}

/** Replaces the member with the same id, or appends it; the record is kept exactly as edited. */
export function saveMember(doc: FamilyState, member: Member): FamilyState {
  return { ...doc, members: upsertById(doc.members, member) };
}

/** Removes only the member: records assigned to them keep the id and show the fallback. */
export function removeMember(doc: FamilyState, id: string): FamilyState {
  const members = removeById(doc.members, id);
  return members === doc.members ? doc : { ...doc, members };
}

/** "Kid - 9 Yrs": the role, the age when given, every word capitalised. */
export function memberLine(member: Pick<Member, "role" | "age">): string {
  const line = !member.age ? member.role : `${member.role} - ${member.age} yrs`;
  return line.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}

/** Save needs a name that is not blank; the name itself is stored untrimmed. */
export function canSaveMember(member: Pick<Member, "name">): boolean {
  return member.name.trim() !== "";
}
