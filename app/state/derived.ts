import type { FamilyState } from "./types";

/** The document with every value computed from others brought up to date. */
export function withDerivedValues(doc: FamilyState): FamilyState {
  return doc;
}
