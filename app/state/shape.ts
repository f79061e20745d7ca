import { familyState } from "./schema";

// The document's schema read into what loading, merging and counting walk: for each record, its
// fields and their kinds. A document holds tens of thousands of records, so this is read once.

/** A schema as the walk meets it; valibot's schemas carry these members by their `type`. */
interface Node {
  type: string;
  default?: unknown;
  wrapped?: Node;
  item?: Node;
  entries?: Record<string, Node>;
  pipe?: readonly { type: string; title?: string }[];
}

export type FieldKind =
  | { kind: "text" | "number" | "boolean" | "texts" | "kept" }
  /** A list of records, counted under `label` where an import is checked. */
  | { kind: "records"; fields: Field[]; label?: string }
  /** A record of its own, below the document's top level only. */
  | { kind: "record"; fields: Field[] };

export type Field = FieldKind & {
  key: string;
  /** May be missing from a stored record: optional, with no default to fill it. */
  optional: boolean;
  /** The default's maker, for a field that a fresh document holds. */
  fresh?: () => unknown;
};

const SCALARS: Record<string, "text" | "number" | "boolean"> = {
  string: "text",
  picklist: "text",
  number: "number",
  boolean: "boolean",
};

function kindOf(node: Node, depth: number): FieldKind {
  const scalar = SCALARS[node.type];
  if (scalar) return { kind: scalar };
  if (node.type === "array" && node.item) {
    if (SCALARS[node.item.type] === "text") return { kind: "texts" };
    if (node.item.type === "object" && node.item.entries) {
      const label = node.pipe?.find((action) => action.type === "title")?.title;
      const fields = fieldsOf(node.item.entries, depth + 1);
      return label === undefined ? { kind: "records", fields } : { kind: "records", fields, label };
    }
  }
  // Records nested in records are kept as stored, as are values of any other form.
  if (node.type === "object" && node.entries && depth === 0) {
    return { kind: "record", fields: fieldsOf(node.entries, depth + 1) };
  }
  return { kind: "kept" };
}

function fieldsOf(entries: Record<string, Node>, depth: number): Field[] {
  return Object.entries(entries).map(([key, entry]) => {
    const optional = entry.type === "optional";
    const made = optional ? entry.default : undefined;
    const inner = optional && entry.wrapped ? entry.wrapped : entry;
    const field: Field = { key, optional: optional && made === undefined, ...kindOf(inner, depth) };
    if (made !== undefined) field.fresh = typeof made === "function" ? (made as () => unknown) : () => made;
    return field;
  });
}

/** The document's fields, in the order a fresh document holds them. */
export const DOCUMENT_FIELDS: readonly Field[] = fieldsOf(
  (familyState as unknown as Node).entries as Record<string, Node>,
  0,
);

/** The records directly below the document's top level (finances, settings…). */
export const NESTED_RECORDS: readonly string[] = DOCUMENT_FIELDS.filter((f) => f.kind === "record").map((f) => f.key);

/** Those of them a fresh document holds; a stored one gains the fields it lacks from the defaults. */
export const FRESH_RECORDS: readonly string[] = DOCUMENT_FIELDS.filter(
  (f) => f.kind === "record" && f.fresh !== undefined,
).map((f) => f.key);
