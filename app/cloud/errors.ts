import type { CloudErrorLike } from "./types";

/** One line for a failed service call: "{prefix}: message — details — hint — (code C)". */
export function describeCloudError(prefix: string, error: CloudErrorLike | null | undefined): string {
  if (!error) return prefix;
  const parts = [error.message, error.details, error.hint, error.code ? `(code ${error.code})` : null];
  return `${prefix}: ${parts.filter((part) => part).join(" — ")}`;
}
