import { useCallback } from "preact/hooks";
import type { MemberInviter } from "../kit/screen";
import { failureText } from "./failureText";
import { sendMemberInvite } from "./households";
import { useInviteCode } from "./renewedCodes";
import type { Household } from "./types";

/**
 * E-mails invitations to the given household, with the code that works now (a renewed one if made
 * here); none without a household.
 */
export function useMemberInviter(household: Household | null): MemberInviter | null {
  const inviteCode = useInviteCode(household);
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
  return household ? invite : null;
}
