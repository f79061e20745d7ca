import * as v from "valibot";

// This device's link to a household's copy, part of the family document's own `sharing` record
// (see ./schema, and app/cloud/changes for what is done with it).

/**
 * A place in the family document: walking it, a segment names an object's member or, inside a
 * list of records, a record by its id.
 */
export const path = v.pipe(v.array(v.string()), v.readonly());

/** A record added to a list says which record it follows, null for the first place. */
const after = v.optional(v.nullable(v.string()));

/**
 * What an edit did at one place: set a value (or add or replace a record), or delete it. A record
 * added to a list says which record it follows, so that every copy puts it in the same place; a
 * record that is not there (deleted meanwhile) puts it last. A deleted record says which it
 * followed, so a device can still place records after it.
 */
export const effect = v.union([
  v.object({ path, value: v.unknown(), after }),
  v.object({ path, delete: v.literal(true), after }),
]);

/** An effect as a device records it: when it was made and which version of the copy it had seen. */
export const change = v.intersect([
  effect,
  v.object({
    /** The device's hybrid logical clock at the edit (see app/cloud/changes/clock.ts). */
    at: v.string(),
    /** The copy's version this device had applied when the edit was made. */
    seen: v.number(),
    /** Deletes made by one edit that stand or fall together (a chore and its log entries). */
    group: v.optional(v.string()),
  }),
]);

/** A hybrid clock's reading: wall-clock milliseconds and a counter within one of them. */
export const clockReading = v.object({ ms: v.number(), counter: v.number() });

/** A change the cloud refused, with what it holds there instead. */
export const refusal = v.object({
  path,
  value: v.optional(v.unknown()),
  /** Where a record put back stands in its list. */
  after,
  gone: v.optional(v.boolean()),
  by: v.optional(v.string()),
});

/**
 * This device's side of its link to a household's copy, kept in the document's own `sharing`
 * record so that an edit and the change that records it are saved in one write: a crash or a
 * restart at any moment loses neither.
 */
export const linkState = v.object({
  household: v.string(),
  device: v.string(),
  /** The copy's version whose changes are all applied here; 0 before the first pull. */
  version: v.number(),
  clock: clockReading,
  /** Changes made here and not yet sent. */
  outbox: v.array(change),
  /** Changes sent without an answer yet: they may be in the cloud, or not, and go again as they are. */
  sending: v.nullable(v.object({ batch: v.string(), changes: v.array(change) })),
  /** What the cloud refused of the last batch, with its values instead, applied with that batch's version. */
  refused: v.optional(v.nullable(v.object({ version: v.number(), changes: v.array(refusal) }))),
});
