import { jsonEqual } from "../state/jsonEqual";
import { NESTED_RECORDS } from "../state/shape";
import type { FamilyState } from "../state/types";

// Three-way merge of the family document: `base` is the last copy that this device and the cloud
// agreed on, `local` is this device's document, `remote` the copy that the cloud holds now.
//
// - Lists of records with ids merge record by record, records field by field, all the way down
//   (milestones inside goals, events inside feeds).
// - An addition on either side is kept. A record deleted on one side and untouched on the other is
//   deleted; deleted on one side and edited on the other, it stays with the edit.
// - When both sides changed the same value, the remote one wins: it is already in the cloud, so
//   every device that meets the conflict settles it the same way.
// - List order is the local order, with the other side's new records placed where it has them.
// - Lists of plain values (a chore's days) merge as sets that keep their order.
// - `sharing` is the device's own and is always the local one.

type Json = unknown;
type JsonObject = Record<string, Json>;

function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isRecordList(value: Json): value is JsonObject[] {
  return Array.isArray(value) && value.every((item) => isObject(item) && typeof item.id === "string");
}

function isValueList(value: Json): value is (string | number | boolean)[] {
  return Array.isArray(value) && value.every((item) => item === null || typeof item !== "object");
}

/** Merges one value; `undefined` stands for an absent key, on any side. */
function mergeValue(base: Json, local: Json, remote: Json): Json {
  if (jsonEqual(local, remote)) return local;
  if (jsonEqual(base, local)) return remote;
  if (jsonEqual(base, remote)) return local;
  // Both changed it. Deleted on one side and edited on the other: the edit stays.
  if (local === undefined) return remote;
  if (remote === undefined) return local;
  if (isRecordList(local) && isRecordList(remote)) {
    return mergeRecordLists(isRecordList(base) ? base : [], local, remote);
  }
  if (isValueList(local) && isValueList(remote)) {
    return mergeValueLists(isValueList(base) ? base : [], local, remote);
  }
  if (isObject(local) && isObject(remote)) return mergeObjects(isObject(base) ? base : {}, local, remote);
  return remote;
}

function mergeObjects(base: JsonObject, local: JsonObject, remote: JsonObject): JsonObject {
  const merged: JsonObject = {};
  for (const key of new Set([...Object.keys(local), ...Object.keys(remote)])) {
    const value = mergeValue(base[key], local[key], remote[key]);
    if (value !== undefined) merged[key] = value;
  }
  return merged;
}

/**
 * Records keyed by id; a repeated id gets its occurrence number, so that duplicates (which an
 * older writer may have left) are kept apart instead of being folded into one.
 */
function keyed(list: readonly JsonObject[]): Map<string, JsonObject> {
  const byKey = new Map<string, JsonObject>();
  const seen = new Map<string, number>();
  for (const record of list) {
    const id = record.id as string;
    const occurrence = seen.get(id) ?? 0;
    seen.set(id, occurrence + 1);
    byKey.set(occurrence === 0 ? id : `${id}\u0000${occurrence}`, record);
  }
  return byKey;
}

function mergeRecordLists(base: JsonObject[], local: JsonObject[], remote: JsonObject[]): JsonObject[] {
  const baseByKey = keyed(base);
  const localByKey = keyed(local);
  const remoteByKey = keyed(remote);

  const merged = new Map<string, JsonObject>();
  for (const key of new Set([...localByKey.keys(), ...remoteByKey.keys()])) {
    const record = mergeValue(baseByKey.get(key), localByKey.get(key), remoteByKey.get(key));
    if (record !== undefined) merged.set(key, record as JsonObject);
  }
  return inLocalOrder(merged, [...localByKey.keys()], [...remoteByKey.keys()]);
}

/**
 * The local order. A record only the remote side has goes after its remote predecessor, and after
 * the local additions that follow that predecessor, so each side's new records stay together.
 */
function inLocalOrder<T>(merged: Map<string, T>, localOrder: string[], remoteOrder: string[]): T[] {
  const order = localOrder.filter((key) => merged.has(key));
  const placed = new Set(order);
  const inRemote = new Set(remoteOrder);
  let anchor: string | null = null;
  for (const key of remoteOrder) {
    if (!merged.has(key)) continue;
    if (!placed.has(key)) {
      let at = anchor === null ? 0 : order.indexOf(anchor) + 1;
      while (at < order.length && !inRemote.has(order[at] as string)) at++;
      order.splice(at, 0, key);
      placed.add(key);
    }
    anchor = key;
  }
  return order.map((key) => merged.get(key) as T);
}

function mergeValueLists<T>(base: T[], local: T[], remote: T[]): T[] {
  const key = (value: T) => JSON.stringify(value);
  const inBase = new Set(base.map(key));
  const inLocal = new Set(local.map(key));
  const inRemote = new Set(remote.map(key));
  // A value stays unless one side removed it; each side's additions stay.
  const kept = (k: string) => (inLocal.has(k) && inRemote.has(k)) || !inBase.has(k);
  const merged = new Map<string, T>();
  for (const value of [...local, ...remote]) if (kept(key(value))) merged.set(key(value), value);
  return inLocalOrder(merged, [...new Set(local.map(key))], [...new Set(remote.map(key))]);
}

/**
 * The base to merge with after a write whose answer never came: it may have landed, so wherever
 * the remote copy holds what that write sent, the write is taken as the base there. Otherwise an
 * edit made here after the write would clash with the write itself and lose to it.
 */
function baseAfterUnansweredWrite(base: Json, written: Json, remote: Json): Json {
  if (jsonEqual(written, remote)) return written;
  if (isRecordList(written) && isRecordList(remote)) {
    const baseByKey = keyed(isRecordList(base) ? base : []);
    const writtenByKey = keyed(written);
    const remoteByKey = keyed(remote);
    const merged: Json[] = [];
    for (const key of new Set([...baseByKey.keys(), ...writtenByKey.keys()])) {
      const record = baseAfterUnansweredWrite(baseByKey.get(key), writtenByKey.get(key), remoteByKey.get(key));
      if (record !== undefined) merged.push(record);
    }
    return merged;
  }
  if (isObject(written) && isObject(remote)) {
    const inBase = isObject(base) ? base : {};
    const merged: JsonObject = {};
    for (const key of new Set([...Object.keys(inBase), ...Object.keys(written)])) {
      const value = baseAfterUnansweredWrite(inBase[key], written[key], remote[key]);
      if (value !== undefined) merged[key] = value;
    }
    return merged;
  }
  return base;
}

/**
 * A copy written by an older version may lack a list or a record that is newer than it. A part
 * that a copy lacks is taken as unchanged from the base, not as deleted.
 */
function withAbsentPartsFrom(copy: JsonObject, base: JsonObject): JsonObject {
  const filled: JsonObject = { ...base, ...copy };
  for (const key of NESTED_RECORDS) {
    const inBase = base[key];
    const inCopy = copy[key];
    if (isObject(inBase) && isObject(inCopy)) filled[key] = { ...inBase, ...inCopy };
  }
  return filled;
}

/**
 * The merged document; with no base, nothing counts as deleted and every record of both is kept.
 * `unanswered` is a document this device wrote without hearing whether the write landed.
 */
export function mergeDocuments(
  base: FamilyState | null,
  local: FamilyState,
  remote: FamilyState,
  unanswered: FamilyState | null = null,
): FamilyState {
  const known = (base ?? {}) as unknown as JsonObject;
  const baseJson = unanswered ? (baseAfterUnansweredWrite(known, unanswered, remote) as JsonObject) : known;
  const merged = mergeObjects(
    baseJson,
    withAbsentPartsFrom(local as unknown as JsonObject, baseJson),
    withAbsentPartsFrom(remote as unknown as JsonObject, baseJson),
  );
  return { ...(merged as unknown as FamilyState), sharing: local.sharing };
}
