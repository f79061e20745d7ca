import type { ComponentChildren } from "preact";
import { MemberInviterContext } from "../members/invitations";
import { useMemberInviter } from "./memberInvites";
import type { Household } from "./types";

/** Lets the members' screens e-mail invitations to the linked household; none outside household mode. */
export function MemberInvitations({
  household,
  children,
}: {
  household: Household | null;
  children: ComponentChildren;
}) {
  return <MemberInviterContext.Provider value={useMemberInviter(household)}>{children}</MemberInviterContext.Provider>;
}
