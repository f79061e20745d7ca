import { jsonEqual } from "../../state/jsonEqual";
import { applyEffect, type Change, isDelete, type Json, type Path, placeOf, valueAt } from "../changes/change";
import type { Refusal, RowEffect } from "../changes/changeCloud";

// The household's clash rule, as the cloud applies it to its stored copy (the database function
// does the same in SQL); the fake cloud of the tests runs it. Stamps say who last set each place,
// when, and in which version, so that the cloud can tell an edit made without seeing another one
// (a clash) from one made after it.
//
// - The later edit of the same place wins, by the devices' hybrid clocks.
// - Delete against edit keeps the edit: a delete of a record edited meanwhile is refused, and an
//   edit of a record deleted meanwhile brings it back, with everything deleted together with it.

interface Stamp {
  at: string;
  device: string;
  v: number;
}

interface RecordStamp {
  /** The version of the last edit anywhere inside the record, and its device. */
  touched: number;
  by: string;
  /** Set once deleted: what it was, so that an edit can bring it back. */
  gone?: { record: Json; list: Path; group: string | null };
}

export interface RuleState {
  doc: Json;
  version: number;
  stamps: Map<string, Stamp>;
  records: Map<string, RecordStamp>;
}

const key = (path: Path) => JSON.stringify(path);

/** The paths of the records a path passes through, outermost first. */
function recordPaths(doc: Json, path: Path): Path[] {
  const found: Path[] = [];
  let here = doc;
  for (let at = 0; at < path.length && here !== undefined; at++) {
    if (Array.isArray(here)) found.push(path.slice(0, at + 1));
    here = valueAt(here, [path[at] as string]);
  }
  return found;
}

/**
 * Applies one batch of a device's changes: the state afterwards, the effects that made the new
 * version (each with its stamp, and whose edit it replaced on a clash) and what was refused.
 */
export function applyBatch(
  state: RuleState,
  device: string,
  changes: readonly Change[],
): { state: RuleState; effects: RowEffect[]; refused: Refusal[] } {
  const version = state.version + 1;
  let doc = state.doc;
  const stamps = new Map(state.stamps);
  const records = new Map(state.records);
  const effects: RowEffect[] = [];
  const refused: Refusal[] = [];

  const touch = (path: Path) => {
    for (const record of recordPaths(doc, path)) {
      const old = records.get(key(record));
      records.set(key(record), { ...old, touched: version, by: device, gone: undefined });
    }
  };
  const bringBack = (record: RecordStamp) => {
    const gone = record.gone;
    if (!gone) return;
    const group = gone.group;
    const together = group
      ? [...records.entries()].filter(([, other]) => other.gone?.group === group)
      : [...records.entries()].filter(([, other]) => other === record);
    for (const [recordKey, other] of together) {
      if (!other.gone) continue;
      const path = [...other.gone.list, (other.gone.record as { id: string }).id];
      doc = applyEffect(doc, { path, value: other.gone.record });
      effects.push({ path, value: other.gone.record, after: placeOf(doc, path) ?? null });
      records.set(recordKey, { touched: version, by: device });
    }
  };
  const clashesWith = (change: Change, stamp: { v: number; device: string } | undefined) =>
    stamp !== undefined && stamp.v > change.seen && stamp.device !== device;

  const groups = new Map<string, Change[]>();
  for (const change of changes) {
    if (change.group && isDelete(change)) groups.set(change.group, [...(groups.get(change.group) ?? []), change]);
  }
  const refusedGroups = new Set<string>();
  for (const [group, deletes] of groups) {
    if (deletes.some((change) => deleteRefused(change))) refusedGroups.add(group);
  }
  function deleteRefused(change: Change): boolean {
    const record = records.get(key(change.path));
    return record !== undefined && clashesWith(change, { v: record.touched, device: record.by });
  }

  for (const change of changes) {
    const here = valueAt(doc, change.path);
    if (isDelete(change)) {
      if (here === undefined) continue;
      if ((change.group && refusedGroups.has(change.group)) || deleteRefused(change)) {
        refused.push({
          path: change.path,
          value: here,
          after: placeOf(doc, change.path),
          by: records.get(key(change.path))?.by,
        });
        continue;
      }
      doc = applyEffect(doc, change);
      const list = change.path.slice(0, -1);
      if (Array.isArray(valueAt(doc, list))) {
        records.set(key(change.path), {
          touched: version,
          by: device,
          gone: { record: here, list, group: change.group ?? null },
        });
      }
      stamps.set(key(change.path), { at: change.at, device, v: version });
      effects.push({ path: change.path, delete: true, at: change.at });
      continue;
    }
    // An edit inside a record deleted meanwhile brings the record back first.
    for (let at = 1; at <= change.path.length; at++) {
      const record = records.get(key(change.path.slice(0, at)));
      if (record?.gone && valueAt(doc, change.path.slice(0, at)) === undefined) bringBack(record);
    }
    const stamp = stamps.get(key(change.path));
    // Both devices set the same value (a value both computed from the same edits): nothing is lost.
    if (clashesWith(change, stamp) && jsonEqual(valueAt(doc, change.path), (change as { value: Json }).value)) continue;
    if (clashesWith(change, stamp) && stamp && change.at <= stamp.at) {
      refused.push({ path: change.path, by: stamp.device });
      continue;
    }
    const before = doc;
    doc = applyEffect(doc, change);
    if (doc === before && valueAt(doc, change.path) === undefined) {
      refused.push({ path: change.path, gone: true });
      continue;
    }
    touch(change.path);
    stamps.set(key(change.path), { at: change.at, device, v: version });
    // An added record's place as it landed here, which every device takes.
    const place = "after" in change && change.after !== undefined ? placeOf(doc, change.path) : undefined;
    const effect: RowEffect = {
      path: change.path,
      value: (change as { value: Json }).value,
      at: change.at,
      ...(place !== undefined && { after: place }),
    };
    effects.push(
      clashesWith(change, stamp) && stamp ? { ...effect, replaced: { device: stamp.device, at: stamp.at } } : effect,
    );
  }
  // What stands in place of each refused change once the whole batch is applied: a later change of
  // the same batch may have moved its neighbour.
  const final = refused.map((refusal) => {
    if (refusal.gone) return refusal;
    const after = placeOf(doc, refusal.path);
    return { ...refusal, value: valueAt(doc, refusal.path), ...(after !== undefined && { after }) };
  });
  return { state: { doc, version, stamps, records }, effects, refused: final };
}
