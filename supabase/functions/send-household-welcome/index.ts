// Welcomes the creator of a new household: the mail goes to the caller's own verified address, and only
// for a household the caller created; its name is read from the database, not from the request. A code of
// someone else's household gets the same answer as a code of none, so the function tells nobody which
// codes exist.

import { database } from "../_shared/database.ts";
import { jsonResponse, RequestError, readJsonObject, serveFunction, textField } from "../_shared/http.ts";
import { sendWithinLimits } from "../_shared/limits.ts";
import { escapeHtml, oneLine, sendMail } from "../_shared/mail.ts";
import { verifyCaller } from "../_shared/session.ts";

const WELCOMES_PER_HOUR = 5;

const limits = {
  kind: "welcome",
  perCaller: {
    count: WELCOMES_PER_HOUR,
    message: `You can receive up to ${WELCOMES_PER_HOUR} welcome e-mails an hour. Try again later.`,
  },
  perRecipient: {
    count: WELCOMES_PER_HOUR,
    message: `This address can receive up to ${WELCOMES_PER_HOUR} welcome e-mails an hour. Try again later.`,
  },
};

Deno.serve(
  serveFunction(async (request) => {
    const caller = await verifyCaller(request);
    const body = await readJsonObject(request);
    const inviteCode = textField(body, "inviteCode", 64, "The invite code is missing.");
    const to = caller.email;
    if (to === undefined) throw new RequestError(400, "Your account has no e-mail address.");

    const db = database();
    const [household] = await db<{ name: string }[]>`
      select name from public.households where invite_code = ${inviteCode} and created_by = ${caller.id}`;
    if (household === undefined) {
      throw new RequestError(403, "Only the person who created this household receives its welcome.");
    }

    const name = oneLine(household.name);
    await sendWithinLimits(db, limits, caller.id, to, () =>
      sendMail({
        to,
        subject: `Your household ${name} is ready`,
        text:
          `Your household "${name}" is set up on Kinloom.\n\n` +
          `Invite code: ${inviteCode}\n\n` +
          "Share this code with your family so that they can join and see the same plans.\n",
        html:
          `<p>Your household <strong>${escapeHtml(name)}</strong> is set up on Kinloom.</p>` +
          `<p>Invite code: <strong style="letter-spacing:0.2em">${escapeHtml(inviteCode)}</strong></p>` +
          "<p>Share this code with your family so that they can join and see the same plans.</p>",
      }),
    );
    return jsonResponse(200, { sent: true });
  }),
);
