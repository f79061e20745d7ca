import { jsonEqual } from "../../state/jsonEqual";

// A change names one place in the family document by a path and says what becomes of it. Walking
// the path, a segment names an object's member, or, inside a list of records, a record by its id.
// The cloud applies changes the same way (`private.apply_change`), from the same table of cases.

import type { Effect, Json, Path } from "../../state/householdLink";

export type { Change, Effect, Json, Path } from "../../state/householdLink";

type JsonObject = Record<string, Json>;

export function isDelete(effect: Effect): effect is { path: Path; delete: true } {
  return "delete" in effect && effect.delete === true;
}

function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isRecordList(value: Json): value is JsonObject[] {
  return Array.isArray(value) && value.every((item) => isObject(item) && typeof item.id === "string");
}

/** The value a path leads to, or undefined when any step of it is missing. */
export function valueAt(doc: Json, path: Path): Json {
  let here = doc;
  for (const segment of path) {
    if (Array.isArray(here)) here = here.find((item) => isObject(item) && item.id === segment);
    else if (isObject(here)) here = here[segment];
    else return undefined;
  }
  return here;
}

/**
 * The document with one effect applied; the same document when the effect does not fit it (a
 * path through a record that is not there leaves everything as it was).
 */
export function applyEffect<T>(doc: T, effect: Effect): T {
  return (applyAt(doc, effect, 0) ?? doc) as T;
}

/** The container with the effect applied below it; undefined when the path does not fit. */
function applyAt(here: Json, effect: Effect, depth: number): Json | undefined {
  const segment = effect.path[depth];
  if (segment === undefined) return undefined;
  const last = depth === effect.path.length - 1;

  if (Array.isArray(here)) {
    if (!isRecordList(here)) return undefined;
    const index = here.findIndex((record) => record.id === segment);
    if (last) {
      if (isDelete(effect)) return index < 0 ? undefined : here.filter((_, at) => at !== index);
      if (!isObject(effect.value) || effect.value.id !== segment) return undefined;
      if (effect.after !== undefined) return placed(here, effect.value, effect.after);
      if (index < 0) return [...here, effect.value];
      return jsonEqual(here[index], effect.value) ? undefined : here.with(index, effect.value);
    }
    if (index < 0) return undefined;
    const inner = applyAt(here[index], effect, depth + 1);
    return inner === undefined ? undefined : here.with(index, inner as JsonObject);
  }

  if (!isObject(here)) return undefined;
  if (last) {
    if (isDelete(effect)) {
      if (!(segment in here)) return undefined;
      const { [segment]: _gone, ...rest } = here;
      return rest;
    }
    return jsonEqual(here[segment], effect.value) ? undefined : { ...here, [segment]: effect.value };
  }
  const next = here[segment];
  // An older copy may lack a part that is newer than it (a whole record such as `pocketMoney`).
  if (next === undefined) return undefined;
  const inner = applyAt(next, effect, depth + 1);
  return inner === undefined ? undefined : { ...here, [segment]: inner };
}

/** The list with the record put right after the one named, or undefined when it is already there. */
function placed(list: JsonObject[], record: JsonObject, after: string | null): JsonObject[] | undefined {
  const others = list.filter((item) => item.id !== record.id);
  const anchor = after === null ? -1 : others.findIndex((item) => item.id === after);
  const at = after === null ? 0 : anchor < 0 ? others.length : anchor + 1;
  const next = [...others.slice(0, at), record, ...others.slice(at)];
  const unchanged =
    list.length === next.length && next.every((item, i) => item === list[i] || jsonEqual(item, list[i]));
  return unchanged ? undefined : next;
}

/** The id of the record before the one at `path` in its list (null when first); undefined when it is no listed record. */
export function placeOf(doc: Json, path: Path): string | null | undefined {
  const list = valueAt(doc, path.slice(0, -1));
  if (!isRecordList(list)) return undefined;
  const index = list.findIndex((record) => record.id === path.at(-1));
  if (index < 0) return undefined;
  return index === 0 ? null : (list[index - 1]?.id as string);
}

/** Whether `inner` lies at or below `outer`. */
export function isWithin(inner: Path, outer: Path): boolean {
  return outer.length <= inner.length && outer.every((segment, at) => inner[at] === segment);
}

/** Members of the document that are this device's own and never travel: how it shares, and its answers about notifications. */
export const OWN_MEMBERS: ReadonlySet<string> = new Set(["sharing", "settings"]);

/**
 * What an edit changed, as effects, found by comparing the document before and after it. Parts
 * left untouched keep their identity, so only the changed branches are walked. An added record
 * keeps its place after its neighbour; records moved within a list are not followed.
 */
export function diffDocuments(before: Json, after: Json): Effect[] {
  const effects: Effect[] = [];
  if (isObject(before) && isObject(after)) diffObjects([], before, after, effects, OWN_MEMBERS);
  return effects;
}

function diffValues(path: Path, before: Json, after: Json, effects: Effect[]): void {
  if (before === after) return;
  if (isRecordList(before) && isRecordList(after)) diffRecordLists(path, before, after, effects);
  else if (isObject(before) && isObject(after)) diffObjects(path, before, after, effects);
  else if (!jsonEqual(before, after)) effects.push({ path, value: after });
}

function diffObjects(
  path: Path,
  before: JsonObject,
  after: JsonObject,
  effects: Effect[],
  skip: ReadonlySet<string> = new Set(),
): void {
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (skip.has(key)) continue;
    const was = before[key];
    const now = after[key];
    if (was === now) continue;
    if (now === undefined) effects.push({ path: [...path, key], delete: true });
    else if (was === undefined) effects.push({ path: [...path, key], value: now });
    else diffValues([...path, key], was, now, effects);
  }
}

function diffRecordLists(path: Path, before: JsonObject[], after: JsonObject[], effects: Effect[]): void {
  const beforeById = new Map<string, JsonObject>();
  for (const record of before) if (!beforeById.has(record.id as string)) beforeById.set(record.id as string, record);
  const afterIds = new Set<string>();
  let placedAfter: string | null = null;
  for (const record of after) {
    const id = record.id as string;
    if (afterIds.has(id)) continue;
    afterIds.add(id);
    const was = beforeById.get(id);
    if (was === undefined) effects.push({ path: [...path, id], value: record, after: placedAfter });
    else diffObjects([...path, id], was, record, effects);
    placedAfter = id;
  }
  let previous: string | null = null;
  for (const [id] of beforeById) {
    if (!afterIds.has(id)) effects.push({ path: [...path, id], delete: true, after: previous });
    previous = id;
  }
}
