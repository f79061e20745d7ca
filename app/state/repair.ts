/**
 * Documents written by other programs may hold a list that is not a list, a record that is not
 * an object, or text where a number belongs. The screens rely on the forms of the document's
 * types, so such values are set aside on load: a list is reset, a stray record dropped, a field
 * of the wrong type given its type's form (numeric text becomes its number). Missing fields stay
 * missing, except lists. Every other value, unknown keys included, is kept as stored.
 */

type FieldKind = "text" | "number" | "boolean" | "texts";
/** A field's kind; a name ending in "?" may be missing. A nested list names its own record rule. */
interface RecordRule {
  [field: string]: FieldKind | RecordRule;
}

const TRANSACTION: RecordRule = {
  id: "text",
  date: "text",
  type: "text",
  amount: "number",
  "categoryId?": "text",
  "memberId?": "text",
  note: "text",
  "recurring?": "text",
  "recurringFromId?": "text",
};

const LIST_RULES: Record<string, RecordRule> = {
  members: {
    id: "text",
    name: "text",
    role: "text",
    age: "text",
    color: "text",
    "birthDate?": "text",
    "email?": "text",
  },
  activities: {
    id: "text",
    title: "text",
    memberId: "text",
    day: "text",
    time: "text",
    location: "text",
    notes: "text",
  },
  goals: {
    id: "text",
    memberId: "text",
    category: "text",
    title: "text",
    description: "text",
    targetDate: "text",
    progress: "number",
    "milestones?": { id: "text", title: "text", done: "boolean" },
    "progressFromMilestones?": "boolean",
  },
  reminders: { id: "text", memberId: "text", title: "text", datetime: "text", repeat: "text", done: "boolean" },
  chores: {
    id: "text",
    title: "text",
    assigneeId: "text",
    recurrence: "text",
    days: "texts",
    "dueDate?": "text",
    points: "number",
    notes: "text",
  },
  choreLog: { id: "text", choreId: "text", memberId: "text", date: "text", points: "number" },
  shopping: { id: "text", name: "text", category: "text", "addedById?": "text", purchased: "boolean", addedAt: "text" },
  feeds: {
    id: "text",
    url: "text",
    name: "text",
    color: "text",
    lastFetched: "text",
    events: {
      id: "text",
      feedId: "text",
      title: "text",
      start: "text",
      "end?": "text",
      allDay: "boolean",
      "location?": "text",
    },
  },
};

const NESTED_RULES: Record<string, RecordRule> = {
  finances: {
    monthlyIncome: "number",
    categories: { id: "text", name: "text", budgeted: "number", color: "text" },
    transactions: TRANSACTION,
  },
  education: {
    subjects: { id: "text", kidId: "text", name: "text", color: "text" },
    homework: { id: "text", kidId: "text", subjectId: "text", title: "text", dueDate: "text", done: "boolean" },
    grades: {
      id: "text",
      kidId: "text",
      subjectId: "text",
      score: "number",
      max: "number",
      label: "text",
      date: "text",
    },
    reading: { id: "text", kidId: "text", title: "text", author: "text", status: "text", progress: "number" },
  },
  pocketMoney: {
    rates: { id: "text", "memberId?": "text", "centsPerPoint?": "number", from: "text", setAt: "text" },
    ledger: {
      id: "text",
      memberId: "text",
      kind: "text",
      cents: "number",
      date: "text",
      note: "text",
      recordedBy: "text",
      "choreId?": "text",
      "transactionId?": "text",
    },
  },
  sharing: { active: "boolean", "householdId?": "text" },
  settings: { remindersAsked: "boolean", "notificationsAllowed?": "boolean" },
};

/** Records that older documents lack and that stay absent until first used. */
const OPTIONAL_RECORDS = new Set(["pocketMoney"]);

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fieldForm(kind: Exclude<FieldKind, "texts">, value: unknown): unknown {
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

function matches(kind: Exclude<FieldKind, "texts">, value: unknown): boolean {
  if (kind === "text") return typeof value === "string";
  if (kind === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === "boolean";
}

/** A rule read once into what each record's check needs, since a document holds tens of thousands of records. */
interface FieldCheck {
  key: string;
  optional: boolean;
  kind: FieldKind | FieldCheck[];
}

const compiledRules = new WeakMap<RecordRule, FieldCheck[]>();

function compiled(rule: RecordRule): FieldCheck[] {
  let checks = compiledRules.get(rule);
  if (!checks) {
    checks = Object.entries(rule).map(([name, kind]) => ({
      key: name.endsWith("?") ? name.slice(0, -1) : name,
      optional: name.endsWith("?"),
      kind: typeof kind === "object" ? compiled(kind) : kind,
    }));
    compiledRules.set(rule, checks);
  }
  return checks;
}

/** A record's path, spelled out only when something in it is set aside. */
type Path = () => string;

/** The record with every field in its rule's form; the same object when nothing was wrong. */
function repairRecord(record: Record<string, unknown>, checks: FieldCheck[], path: Path, setAside: string[]) {
  let out = record;
  const set = (key: string, value: unknown, noted = false) => {
    if (out === record) out = { ...record };
    if (value === undefined) delete out[key];
    else out[key] = value;
    if (!noted) setAside.push(`${path()}.${key}`);
  };
  for (const { key, optional, kind } of checks) {
    const value = record[key];
    // A missing field stays missing, but a missing list would break every screen that walks it.
    if (value === undefined && (optional || typeof kind === "string")) continue;
    if (typeof kind === "object") {
      const list = repairList(value, kind, () => `${path()}.${key}`, setAside);
      if (list !== value) set(key, list, true);
    } else if (kind === "texts") {
      const texts = Array.isArray(value) ? value.filter((v) => typeof v === "string") : [];
      if (!Array.isArray(value) || texts.length !== value.length) set(key, texts);
    } else if (!matches(kind, value)) {
      set(key, optional && (value === null || typeof value === "object") ? undefined : fieldForm(kind, value));
    }
  }
  return out;
}

function repairList(value: unknown, checks: FieldCheck[], path: Path, setAside: string[]): unknown[] {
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
    const repaired = repairRecord(item, checks, () => `${path()}[${index}]`, setAside);
    changed ||= repaired !== item;
    out.push(repaired);
  }
  return changed ? out : value;
}

/**
 * A merged document with every list and record in the form the screens expect, and the paths
 * of what had to be set aside (empty when the document was sound).
 */
export function repairDocument<T extends Record<string, unknown>>(doc: T): { doc: T; setAside: string[] } {
  const setAside: string[] = [];
  let out: Record<string, unknown> = doc;
  const set = (key: string, value: unknown) => {
    if (out === doc) out = { ...doc };
    out[key] = value;
  };
  for (const [key, rule] of Object.entries(LIST_RULES)) {
    const list = repairList(doc[key], compiled(rule), () => key, setAside);
    if (list !== doc[key]) set(key, list);
  }
  for (const [key, rule] of Object.entries(NESTED_RULES)) {
    const record = doc[key];
    if (!isRecord(record)) {
      // The merge has made the others already; a record that may be missing goes when it is not one.
      if (OPTIONAL_RECORDS.has(key) && record !== undefined) {
        setAside.push(key);
        if (out === doc) out = { ...doc };
        delete out[key];
      }
      continue;
    }
    const repaired = repairRecord(record, compiled(rule), () => key, setAside);
    if (repaired !== record) set(key, repaired);
  }
  return { doc: out as T, setAside };
}
