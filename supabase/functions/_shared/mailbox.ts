// The mailbox an address reaches, as the key that mail limits count by: many spellings reach one inbox.

// Providers known to ignore dots in the local part ("a.b@gmail.com" is "ab@gmail.com"); googlemail.com is
// the same service under another name. Other providers may treat dots as significant, so they keep them.
const DOTLESS_DOMAINS: Record<string, string> = { "gmail.com": "gmail.com", "googlemail.com": "gmail.com" };

/**
 * Lower-cased, without a `+tag` (which every common provider delivers to the untagged box), and without
 * dots in the local part for the providers in DOTLESS_DOMAINS.
 */
export function mailboxOf(address: string): string {
  const lowered = address.trim().toLowerCase();
  const at = lowered.lastIndexOf("@");
  if (at <= 0) return lowered;
  let local = lowered.slice(0, at);
  let domain = lowered.slice(at + 1);
  const plus = local.indexOf("+");
  if (plus > 0) local = local.slice(0, plus);
  const dotless = DOTLESS_DOMAINS[domain];
  if (dotless !== undefined) {
    local = local.replaceAll(".", "");
    domain = dotless;
  }
  return `${local}@${domain}`;
}
