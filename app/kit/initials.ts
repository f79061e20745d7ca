/**
 * Up to two upper-case initials: the first character of each space-separated word of the name.
 * "?" stands for a missing member. Characters are code points, so a name that starts with an
 * emoji keeps it whole.
 */
export function memberInitials(name: string | undefined): string {
  if (name === undefined) return "?";
  const firsts = name.split(" ").map((word) => Array.from(word)[0] ?? "");
  return Array.from(firsts.join("")).slice(0, 2).join("").toUpperCase();
}
