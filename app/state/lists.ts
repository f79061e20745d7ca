// Edits of record lists, shared by every screen. Each returns the same list when nothing changes,
// so a document change built on them can report "no change" by identity.

interface Identified {
  id: string;
}

type BooleanKey<T> = { [K in keyof T]-?: T[K] extends boolean ? K : never }[keyof T];

/** Replaces the record with the same id, or appends it. */
export function upsertById<T extends Identified>(list: readonly T[], record: T): readonly T[] {
  const index = list.findIndex((r) => r.id === record.id);
  if (index === -1) return [...list, record];
  return list.map((r, i) => (i === index ? record : r));
}

export function removeById<T extends Identified>(list: readonly T[], id: string): readonly T[] {
  return list.some((r) => r.id === id) ? list.filter((r) => r.id !== id) : list;
}

/** Flips one boolean field of the record with the given id. */
export function toggleById<T extends Identified>(list: readonly T[], id: string, key: BooleanKey<T>): readonly T[] {
  if (!list.some((r) => r.id === id)) return list;
  return list.map((r) => (r.id === id ? { ...r, [key]: !r[key] } : r));
}
