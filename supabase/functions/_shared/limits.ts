// Hourly limits on the mails a function sends, per caller and per recipient, so that neither a caller nor
// a crowd of callers can turn a function into a stream of mail to one address.

import type postgres from "npm:postgres@3.4.11";
import { RequestError } from "./http.ts";
import { mailboxOf } from "./mailbox.ts";

export interface MailLimits {
  /** The kind of mail, counted on its own: "welcome" or "invite". */
  kind: string;
  perCaller: { count: number; message: string };
  perRecipient: { count: number; message: string };
}

/**
 * Records one mail and runs `send` while both counts are under their limits (the recipient's per mailbox), in one transaction under
 * per-caller and per-recipient locks, so parallel calls cannot exceed them; a mail that fails to go out
 * rolls its record back and does not count.
 */
export async function sendWithinLimits(
  db: postgres.Sql,
  limits: MailLimits,
  callerId: string,
  recipient: string,
  send: () => Promise<void>,
): Promise<void> {
  // Counted per mailbox, so that spellings of one inbox share its limit.
  const address = mailboxOf(recipient);
  await db.begin(async (tx) => {
    // Always the caller's lock first, then the recipient's, so two calls never wait on each other in a circle.
    await tx`select pg_advisory_xact_lock(hashtext(${`mail caller ${limits.kind}`}), hashtext(${callerId}))`;
    await tx`select pg_advisory_xact_lock(hashtext(${`mail recipient ${limits.kind}`}), hashtext(${address}))`;
    await tx`delete from private.sent_mails
      where kind = ${limits.kind} and (sent_by = ${callerId} or recipient = ${address})
        and sent_at < now() - interval '1 hour'`;
    const [{ byCaller, toRecipient }] = await tx<{ byCaller: number; toRecipient: number }[]>`
      select count(*) filter (where sent_by = ${callerId})::int as "byCaller",
             count(*) filter (where recipient = ${address})::int as "toRecipient"
      from private.sent_mails
      where kind = ${limits.kind} and (sent_by = ${callerId} or recipient = ${address})
        and sent_at >= now() - interval '1 hour'`;
    if (byCaller >= limits.perCaller.count) throw new RequestError(429, limits.perCaller.message);
    if (toRecipient >= limits.perRecipient.count) throw new RequestError(429, limits.perRecipient.message);
    await tx`insert into private.sent_mails (kind, sent_by, recipient) values (${limits.kind}, ${callerId}, ${address})`;
    await send();
  });
}
