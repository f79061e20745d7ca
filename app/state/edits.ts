import type { FamilyState } from "./types";

// A dialog edits a copy of a record taken when it opened. By the time it saves, the document may
// hold a newer version of that record (another device's edit, received meanwhile). Saving the copy
// whole would undo that edit, so only what the user changed in the dialog is set on the record as
// it is now: field by field, records inside lists (a goal's milestones) by id, lists of plain
// values (a chore's days) value by value. Where both changed the same value, the dialog's wins:
// it is the later edit.

type Json = unknown;
type JsonObject = Record<string, Json>;

interface Identified {
  id: string;
}

function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isRecordList(value: Json): value is JsonObject[] {
  return Array.isArray(value) && value.every((item) => isObject(item) && typeof item.id === "string");
}

function isValueList(value: Json): value is Json[] {
  return Array.isArray(value) && value.every((item) => item === null || typeof item !== "object");
}

function same(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aKeys = Object.keys(a);
  const bKeys = Object.keys(b);
  if (aKeys.length !== bKeys.length) return false;
  return aKeys.every((key) => key in b && same((a as JsonObject)[key], (b as JsonObject)[key]));
}

/** `undefined` stands for an absent key (or record) in any of the three. */
function editValue(opened: Json, edited: Json, current: Json): Json {
  if (same(opened, edited)) return current;
  if (same(opened, current) || current === undefined) return edited;
  if (isRecordList(edited) && isRecordList(current)) {
    return editRecordList(isRecordList(opened) ? opened : [], edited, current);
  }
  if (isValueList(edited) && isValueList(current)) {
    return editValueList(isValueList(opened) ? opened : [], edited, current);
  }
  if (isObject(edited) && isObject(current)) return editObject(isObject(opened) ? opened : {}, edited, current);
  // Removed in the dialog but changed meanwhile: the other edit stays.
  if (edited === undefined) return current;
  return edited;
}

function editObject(opened: JsonObject, edited: JsonObject, current: JsonObject): JsonObject {
  const result: JsonObject = {};
  for (const key of new Set([...Object.keys(current), ...Object.keys(edited), ...Object.keys(opened)])) {
    const value = editValue(opened[key], edited[key], current[key]);
    if (value !== undefined) result[key] = value;
  }
  return result;
}

/** The current order; records the dialog added (or brought back) follow in the dialog's order. */
function editRecordList(opened: JsonObject[], edited: JsonObject[], current: JsonObject[]): JsonObject[] {
  const byId = (list: JsonObject[]) => new Map(list.map((record) => [record.id as string, record]));
  const [inOpened, inEdited, inCurrent] = [byId(opened), byId(edited), byId(current)];
  const result: JsonObject[] = [];
  for (const [id, record] of inCurrent) {
    const value = editValue(inOpened.get(id), inEdited.get(id), record);
    if (value !== undefined) result.push(value as JsonObject);
  }
  for (const [id, record] of inEdited) {
    if (inCurrent.has(id)) continue;
    const value = editValue(inOpened.get(id), record, undefined);
    if (value !== undefined) result.push(value as JsonObject);
  }
  return result;
}

/** The current values, less those the dialog removed, then those it added. */
function editValueList(opened: Json[], edited: Json[], current: Json[]): Json[] {
  const removed = opened.filter((value) => !edited.includes(value));
  const kept = current.filter((value) => !removed.includes(value));
  return [...kept, ...edited.filter((value) => !opened.includes(value) && !kept.includes(value))];
}

/**
 * The record to save: `current` (the record in the document now; undefined when it was deleted
 * meanwhile) with what the dialog changed from `opened` to `edited`. A record deleted meanwhile
 * comes back with the edit; undefined when it was deleted and the dialog changed nothing.
 */
export function editOnto<T extends object>(opened: T, edited: T, current: T | undefined): T | undefined {
  return editValue(opened, edited, current) as T | undefined;
}

/**
 * Saves a dialog's edit of a record of `list` (a list of `doc`) through the record's own save
 * function, onto the record as it is in `doc` now.
 */
export function saveEdit<T extends Identified>(
  doc: FamilyState,
  list: readonly T[],
  opened: T,
  edited: T,
  save: (doc: FamilyState, record: T) => FamilyState,
): FamilyState {
  const record = editOnto(
    opened,
    edited,
    list.find((r) => r.id === edited.id),
  );
  return record === undefined ? doc : save(doc, record);
}
