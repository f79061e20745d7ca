import type { LinkState } from "../../state/householdLink";
import type { FamilyState } from "../../state/types";
import { applyEffect, type Change, type Effect, isDelete, isWithin, OWN_MEMBERS, valueAt } from "./change";
import { CLOCK_START, formatStamp, tick } from "./clock";

export type { LinkState } from "../../state/householdLink";

/** A batch goes out with at most this many changes, so a large import travels in several. */
export const BATCH_CHANGES = 500;

export function newLink(household: string, device: string): LinkState {
  return { household, device, version: 0, clock: CLOCK_START, outbox: [], sending: null };
}

/** A link as stored; the document file may have been edited by hand. */
function isLinkState(value: unknown): value is LinkState {
  if (typeof value !== "object" || value === null) return false;
  const link = value as Record<string, unknown>;
  const clock = link.clock as Record<string, unknown> | null;
  return (
    typeof link.household === "string" &&
    typeof link.device === "string" &&
    typeof link.version === "number" &&
    typeof clock?.ms === "number" &&
    typeof clock.counter === "number" &&
    Array.isArray(link.outbox) &&
    (link.sending === null ||
      (typeof link.sending === "object" && Array.isArray((link.sending as { changes?: unknown }).changes)))
  );
}

/** The document's link, whichever household it is for. */
export function storedLink(doc: FamilyState): LinkState | null {
  const link: unknown = doc.sharing.link;
  return isLinkState(link) ? link : null;
}

export function linkOf(doc: FamilyState, household: string): LinkState | null {
  const link = storedLink(doc);
  return link?.household === household ? link : null;
}

export function withLink(doc: FamilyState, link: LinkState): FamilyState {
  return { ...doc, sharing: { ...doc.sharing, link } };
}

/** Every change made here that the cloud has not confirmed, oldest first. */
export function pendingChanges(link: LinkState): Change[] {
  return [...(link.sending?.changes ?? []), ...link.outbox];
}

/**
 * The link with one edit's effects recorded. Deletes made together share a group; a newer change
 * replaces the unsent ones at or below its place.
 */
export function recordEdit(link: LinkState, effects: Effect[], now: number, newId: () => string): LinkState {
  let clock = link.clock;
  const deletes = effects.filter(isDelete).length;
  const group = deletes > 1 ? newId() : undefined;
  const made: Change[] = effects.map((effect) => {
    clock = tick(clock, now);
    const change: Change = { ...effect, at: formatStamp(clock, link.device), seen: link.version };
    return group && isDelete(effect) ? { ...change, group } : change;
  });
  const kept = link.outbox.filter((old) => !old.group && !made.some((change) => isWithin(old.path, change.path)));
  return { ...link, clock, outbox: [...kept, ...made] };
}

/** The link with its unsent changes moved into a batch on its way. */
export function startSending(link: LinkState, batch: string): LinkState {
  const changes = link.outbox.slice(0, BATCH_CHANGES);
  return { ...link, sending: { batch, changes }, outbox: link.outbox.slice(changes.length) };
}

/**
 * The document with another device's effects applied, this device's unconfirmed changes kept on
 * top: where one of them is at or above an incoming effect's place, the incoming one waits for the
 * cloud's verdict on ours. An incoming delete of a record that ours still edits waits too, since
 * the edit brings the record back.
 */
export function applyRemote<T>(doc: T, effects: readonly Effect[], pending: readonly Change[]): T {
  let next = doc;
  for (const effect of effects) {
    if (OWN_MEMBERS.has(effect.path[0] as string)) continue;
    const waits = pending.some(
      (mine) => isWithin(effect.path, mine.path) || (isDelete(effect) && isWithin(mine.path, effect.path)),
    );
    if (!waits) next = applyEffect(next, placedAmongPending(next, effect, pending));
    else if (!isDelete(effect) && effect.after !== undefined) {
      // Our own edit of the record waits for the cloud, but the record takes the cloud's place.
      const ours = valueAt(next, effect.path);
      if (ours !== undefined) next = applyEffect(next, placedAmongPending(next, { ...effect, value: ours }, pending));
    }
  }
  // Ours go back on top, as the cloud will apply them after these: a whole record that arrived over
  // changes of ours inside it gets them again, and records we added take their places after the
  // records added elsewhere first.
  return effects.length === 0 ? next : withPending(next, pending);
}

/**
 * The effect with its place named by a record that is here: a record it follows that a delete of
 * ours took away still stands, in the cloud, where it was.
 */
function placedAmongPending(doc: unknown, effect: Effect, pending: readonly Change[]): Effect {
  if (isDelete(effect) || effect.after === undefined || effect.after === null) return effect;
  const list = effect.path.slice(0, -1);
  let after: string | null = effect.after;
  for (let hops = 0; after !== null && hops <= pending.length; hops++) {
    if (valueAt(doc, [...list, after]) !== undefined) break;
    const anchor: string = after;
    const deleted = pending.find(
      (mine) => isDelete(mine) && isWithin(mine.path, [...list, anchor]) && mine.path.length === list.length + 1,
    );
    if (!deleted || deleted.after === undefined) break;
    after = deleted.after;
  }
  return after === effect.after ? effect : { ...effect, after };
}

/** A copy from the cloud with this device's own members in place of the copy's. */
export function withDeviceOwn(copy: FamilyState, local: FamilyState): FamilyState {
  return { ...copy, sharing: local.sharing, settings: local.settings };
}

/** The document as the cloud keeps it whole: without this device's link. */
export function withoutLink(doc: FamilyState): FamilyState {
  const { link: _link, ...sharing } = doc.sharing;
  return { ...doc, sharing };
}

/** A copy taken whole, with every change of ours that the cloud has not confirmed put back on top. */
export function withPending<T>(copy: T, pending: readonly Change[]): T {
  return pending.reduce((doc, change) => applyEffect(doc, change), copy);
}
