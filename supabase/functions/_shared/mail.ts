// Sends e-mail through an HTTP mail API in the shape Resend uses: POST MAIL_API_URL with a JSON
// {from, to, subject, text, html} and `Authorization: Bearer MAIL_API_KEY`. Locally the same request goes
// to localcloud's outbox. Address, key and sender come only from the environment.

import { RequestError, setting } from "./http.ts";

export interface Mail {
  to: string;
  subject: string;
  text: string;
  html: string;
}

export async function sendMail(mail: Mail): Promise<void> {
  const response = await fetch(setting("MAIL_API_URL"), {
    method: "POST",
    headers: { Authorization: `Bearer ${setting("MAIL_API_KEY")}`, "Content-Type": "application/json" },
    body: JSON.stringify({
      from: setting("MAIL_FROM"),
      to: mail.to,
      subject: oneLine(mail.subject),
      text: withoutControls(mail.text),
      html: withoutControls(mail.html),
    }),
  });
  if (!response.ok) {
    console.error(`mail API answered ${response.status}: ${await response.text()}`);
    throw new RequestError(502, "The e-mail could not be sent. Try again later.");
  }
  await response.body?.cancel();
}

/** Text for an HTML body: names come from people and must not become markup. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/**
 * A name typed by a person, as one line of plain text: every control character (line breaks, tabs, terminal
 * escapes) becomes a space, so a name can neither add lines to a mail nor a header, nor command a terminal.
 */
export function oneLine(text: string): string {
  // biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what is removed
  return text.replace(/[\u0000-\u001f\u007f-\u009f]+/g, " ");
}

// A body keeps the line breaks of its template and loses every other control character.
function withoutControls(text: string): string {
  // biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what is removed
  return text.replace(/\r\n?/g, "\n").replace(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]+/g, " ");
}

/** One address, syntactically valid: no lists, no display names, nothing that could add a header. */
export function isSingleAddress(text: string): boolean {
  const [local, domain, ...more] = text.split("@");
  if (local === undefined || domain === undefined || more.length > 0 || text.length > 254 || local.length > 64) {
    return false;
  }
  // The local part in the unquoted form (atoms and dots); the domain as host name labels.
  return (
    /^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+$/.test(local) && /^([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}$/i.test(domain)
  );
}
