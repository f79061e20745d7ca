import { DOCUMENT_FIELDS, type Field } from "./shape";

/**
 * Documents written by other programs may hold a list that is not a list, a record that is not
 * an object, or text where a number belongs. The screens rely on the forms of the document's
 * types, so such values are set aside on load: a list is reset, a stray record dropped, a field
 * of the wrong type given its type's form (numeric text becomes its number). Missing fields stay
 * missing, except lists. Every other value, unknown keys included, is kept as stored.
 */

type Scalar = "text" | "number" | "boolean";

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fieldForm(kind: Scalar, value: unknown): unknown {
  switch (kind) {
    case "text":
      return typeof value === "number" || typeof value === "boolean" ? String(value) : "";
    case "number": {
      const n = typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
      return Number.isFinite(n) ? n : 0;
    }
    case "boolean":
      return value === true || value === "true";
  }
}

function matches(kind: Scalar, value: unknown): boolean {
  if (kind === "text") return typeof value === "string";
  if (kind === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === "boolean";
}

/** A record's path, spelled out only when something in it is set aside. */
type Path = () => string;

/** The record with every field in its schema's form; the same object when nothing was wrong. */
function repairRecord(record: Record<string, unknown>, fields: readonly Field[], path: Path, setAside: string[]) {
  let out = record;
  const at = (key: string) => {
    const outer = path();
    return outer === "" ? key : `${outer}.${key}`;
  };
  const set = (key: string, value: unknown, noted = false) => {
    if (out === record) out = { ...record };
    if (value === undefined) delete out[key];
    else out[key] = value;
    if (!noted) setAside.push(at(key));
  };
  for (const field of fields) {
    const { key, optional } = field;
    const value = record[key];
    if (field.kind === "kept") continue;
    if (field.kind === "record") {
      // The load has made the fresh records already; one that may be missing goes when it is not one.
      if (isRecord(value)) {
        const repaired = repairRecord(value, field.fields, () => at(key), setAside);
        if (repaired !== value) set(key, repaired, true);
      } else if (optional && value !== undefined) {
        set(key, undefined);
      }
      continue;
    }
    // A missing field stays missing, but a missing list would break every screen that walks it.
    if (value === undefined && (optional || field.kind !== "records")) continue;
    if (field.kind === "records") {
      const list = repairList(value, field.fields, () => at(key), setAside);
      if (list !== value) set(key, list, true);
    } else if (field.kind === "texts") {
      const texts = Array.isArray(value) ? value.filter((v) => typeof v === "string") : [];
      if (!Array.isArray(value) || texts.length !== value.length) set(key, texts);
    } else if (!matches(field.kind, value)) {
      set(key, optional && (value === null || typeof value === "object") ? undefined : fieldForm(field.kind, value));
    }
  }
  return out;
}

function repairList(value: unknown, fields: readonly Field[], path: Path, setAside: string[]): unknown[] {
  if (!Array.isArray(value)) {
    setAside.push(path());
    return [];
  }
  let changed = false;
  const out: unknown[] = [];
  for (let index = 0; index < value.length; index++) {
    const item: unknown = value[index];
    if (!isRecord(item)) {
      setAside.push(`${path()}[${index}]`);
      changed = true;
      continue;
    }
    const repaired = repairRecord(item, fields, () => `${path()}[${index}]`, setAside);
    changed ||= repaired !== item;
    out.push(repaired);
  }
  return changed ? out : value;
}

/**
 * A document with its defaults merged in, with every list and record in the form the screens
 * expect, and the paths of what had to be set aside (empty when the document was sound).
 */
export function repairDocument<T extends Record<string, unknown>>(doc: T): { doc: T; setAside: string[] } {
  const setAside: string[] = [];
  const repaired = repairRecord(doc, DOCUMENT_FIELDS, () => "", setAside);
  return { doc: repaired as T, setAside };
}
