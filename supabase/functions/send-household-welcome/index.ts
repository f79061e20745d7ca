// Welcomes the creator of a new household: the mail goes to the caller's own verified address, and only
// for a household the caller created; its name is read from the database, not from the request.

import { database } from "../_shared/database.ts";
import { jsonResponse, RequestError, readJsonObject, serveFunction, textField } from "../_shared/http.ts";
import { escapeHtml, sendMail } from "../_shared/mail.ts";
import { verifyCaller } from "../_shared/session.ts";

Deno.serve(
  serveFunction(async (request) => {
    const caller = await verifyCaller(request);
    const body = await readJsonObject(request);
    const inviteCode = textField(body, "inviteCode", 64, "The invite code is missing.");
    if (caller.email === undefined) throw new RequestError(400, "Your account has no e-mail address.");

    const [household] = await database()<{ name: string; created_by: string | null }[]>`
      select name, created_by from public.households where invite_code = ${inviteCode}`;
    if (household === undefined) throw new RequestError(404, "No household found with that code.");
    if (household.created_by !== caller.id) {
      throw new RequestError(403, "Only the person who created this household receives its welcome.");
    }

    const name = household.name;
    await sendMail({
      to: caller.email,
      subject: `Your household ${name} is ready`,
      text:
        `Your household "${name}" is set up on Kinloom.\n\n` +
        `Invite code: ${inviteCode}\n\n` +
        "Share this code with your family so that they can join and see the same plans.\n",
      html:
        `<p>Your household <strong>${escapeHtml(name)}</strong> is set up on Kinloom.</p>` +
        `<p>Invite code: <strong style="letter-spacing:0.2em">${escapeHtml(inviteCode)}</strong></p>` +
        "<p>Share this code with your family so that they can join and see the same plans.</p>",
    });
    return jsonResponse(200, { sent: true });
  }),
);
