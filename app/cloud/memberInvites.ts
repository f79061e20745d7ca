import { useCallback } from "preact/hooks";
import type { MemberInviter } from "../members/invitations";
import { failureText } from "./failureText";
import { sendMemberInvite } from "./households";
import type { Household } from "./types";

/**
 * E-mails invitations to the given household, with the code that works now; none without a household or
 * for anyone but its creator, who alone has the code.
 */
export function useMemberInviter(household: Household | null): MemberInviter | null {
  const inviteCode = household?.invite_code ?? null;
  const name = household?.name;
  const invite = useCallback<MemberInviter>(
    async ({ email, memberName }) => {
      if (name === undefined || inviteCode === null) return { sent: false, error: "Not in a household." };
      try {
        await sendMemberInvite({
          toEmail: email,
          memberName: memberName === "" ? "there" : memberName,
          householdName: name,
          inviteCode,
        });
        return { sent: true };
      } catch (failure) {
        return { sent: false, error: failureText(failure, "Could not send the invite.") };
      }
    },
    [name, inviteCode],
  );
  return household && inviteCode ? invite : null;
}
