// Invites someone to a household by e-mail. Only a member of the household may invite, the household's
// name comes from the database, the recipient is one checked address, and each caller may send at most
// INVITES_PER_HOUR and each address receive at most INVITES_PER_ADDRESS_PER_HOUR, so the function can never
// serve as an open mail relay nor flood one inbox.

import { database } from "../_shared/database.ts";
import { jsonResponse, RequestError, readJsonObject, serveFunction, textField } from "../_shared/http.ts";
import { sendWithinLimits } from "../_shared/limits.ts";
import { escapeHtml, isSingleAddress, oneLine, sendMail } from "../_shared/mail.ts";
import { verifyCaller } from "../_shared/session.ts";

const INVITES_PER_HOUR = 20;
const INVITES_PER_ADDRESS_PER_HOUR = 5;

const limits = {
  kind: "invite",
  perCaller: {
    count: INVITES_PER_HOUR,
    message: `You can send up to ${INVITES_PER_HOUR} invitations an hour. Try again later.`,
  },
  perRecipient: {
    count: INVITES_PER_ADDRESS_PER_HOUR,
    message: "This address has received several invitations within the hour. Try again later.",
  },
};

Deno.serve(
  serveFunction(async (request) => {
    const caller = await verifyCaller(request);
    const body = await readJsonObject(request);
    const toEmail = textField(body, "toEmail", 254, "Enter one valid e-mail address.").trim();
    if (!isSingleAddress(toEmail)) throw new RequestError(400, "Enter one valid e-mail address.");
    const memberName =
      body.memberName === undefined
        ? "there"
        : textField(body, "memberName", 100, "The member's name must be text of at most 100 characters.").trim() ||
          "there";
    const inviteCode = textField(body, "inviteCode", 64, "The invite code is missing.");

    const db = database();
    const [household] = await db<{ id: string; name: string; created_by: string | null }[]>`
      select h.id, h.name, h.created_by from public.households h
      where h.invite_code = ${inviteCode}
        and exists (select 1 from public.household_members m where m.household_id = h.id and m.user_id = ${caller.id})`;
    // The same answer whether the code is unknown or the caller is not a member: no probing for codes.
    if (household === undefined) throw new RequestError(403, "Only members of this household can send invitations.");

    await sendWithinLimits(db, limits, caller.id, toEmail, () =>
      sendMail(invitation(toEmail, memberName, household.name, inviteCode, caller.email)),
    );
    // The creator inviting an address again is what lets a member removed under it rejoin.
    if (household.created_by === caller.id) {
      await db`delete from private.household_removals
        where household_id = ${household.id} and email = ${toEmail.toLowerCase()}`;
    }
    return jsonResponse(200, { sent: true });
  }),
);

function invitation(to: string, name: string, householdName: string, code: string, inviter: string | undefined) {
  const from = inviter === undefined ? "A member" : inviter;
  const memberName = oneLine(name);
  const household = oneLine(householdName);
  return {
    to,
    subject: `You're invited to join ${household} on Kinloom`,
    text:
      `Hi ${memberName},\n\n` +
      `${from} invited you to join the household "${household}" on Kinloom.\n\n` +
      `Invite code: ${code}\n\n` +
      "Open Kinloom, sign in with this e-mail address and join with the code.\n",
    html:
      `<p>Hi ${escapeHtml(memberName)},</p>` +
      `<p>${escapeHtml(from)} invited you to join the household <strong>${escapeHtml(household)}</strong> on Kinloom.</p>` +
      `<p>Invite code: <strong style="letter-spacing:0.2em">${escapeHtml(code)}</strong></p>` +
      "<p>Open Kinloom, sign in with this e-mail address and join with the code.</p>",
  };
}
