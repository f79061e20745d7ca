import type { CloudErrorLike } from "./types";

/** One line for a failed service call: "{prefix}: message — details — hint — (code C)". */
export function describeCloudError(prefix: string, error: CloudErrorLike | null | undefined): string {
  throw new Error("not implemented");
}
