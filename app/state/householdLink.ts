// The shapes of this device's link to a household's copy, which the document keeps in its own
// `sharing` record (see app/cloud/changes for what is done with them).

export type Json = unknown;

/**
 * A place in the family document: walking it, a segment names an object's member or, inside a
 * list of records, a record by its id.
 */
export type Path = readonly string[];

/**
 * What an edit did at one place: set a value (or add or replace a record), or delete it. A record
 * added to a list says which record it follows (`after`, null for the first place), so that every
 * copy puts it in the same place; a record that is not there (deleted meanwhile) puts it last. A
 * deleted record says which it followed, so a device can still place records after it.
 */
export type Effect =
  { path: Path; value: Json; after?: string | null } | { path: Path; delete: true; after?: string | null };

/** An effect as a device records it: when it was made and which version of the copy it had seen. */
export type Change = Effect & {
  /** The device's hybrid logical clock at the edit (see app/cloud/changes/clock.ts). */
  at: string;
  /** The copy's version this device had applied when the edit was made. */
  seen: number;
  /** Deletes made by one edit that stand or fall together (a chore and its log entries). */
  group?: string;
};

/** A hybrid clock's reading: wall-clock milliseconds and a counter within one of them. */
export interface ClockReading {
  ms: number;
  counter: number;
}

/** A change the cloud refused, with what it holds there instead. */
export interface Refusal {
  path: Path;
  value?: Json;
  /** Where a record put back stands in its list. */
  after?: string | null;
  gone?: boolean;
  by?: string;
}

/**
 * This device's side of its link to a household's copy, kept in the document's own `sharing`
 * record so that an edit and the change that records it are saved in one write: a crash or a
 * restart at any moment loses neither.
 */
export interface LinkState {
  household: string;
  device: string;
  /** The copy's version whose changes are all applied here; 0 before the first pull. */
  version: number;
  clock: ClockReading;
  /** Changes made here and not yet sent. */
  outbox: Change[];
  /** Changes sent without an answer yet: they may be in the cloud, or not, and go again as they are. */
  sending: { batch: string; changes: Change[] } | null;
  /** What the cloud refused of the last batch, with its values instead, applied with that batch's version. */
  refused?: { version: number; changes: Refusal[] } | null;
}
