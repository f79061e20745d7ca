import { defaultFamilyState } from "../../state/defaults";
import type { FamilyState, ShoppingItem } from "../../state/types";
import type { CloudErrorLike } from "../types";

/** What a fake table request answers, like supabase-js does: data and an error. */
export interface FakeResult {
  data: unknown;
  error: CloudErrorLike | null;
}

type Operation = "select" | "insert" | "upsert" | "update" | "delete";

/** One recorded table request: the table, its operation, every builder call, and its headers. */
export class FakeQuery implements PromiseLike<FakeResult> {
  operation: Operation | null = null;
  readonly calls: [string, ...unknown[]][] = [];
  readonly headers: Record<string, string> = {};

  constructor(
    readonly table: string,
    private readonly respond: (query: FakeQuery) => FakeResult,
  ) {}

  private record(name: string, args: unknown[]): this {
    if (!this.operation && ["select", "insert", "upsert", "update", "delete"].includes(name))
      this.operation = name as Operation;
    this.calls.push([name, ...args]);
    return this;
  }

  select(...args: unknown[]) {
    return this.record("select", args);
  }
  insert(...args: unknown[]) {
    return this.record("insert", args);
  }
  upsert(...args: unknown[]) {
    return this.record("upsert", args);
  }
  update(...args: unknown[]) {
    return this.record("update", args);
  }
  delete(...args: unknown[]) {
    return this.record("delete", args);
  }
  eq(...args: unknown[]) {
    return this.record("eq", args);
  }
  limit(...args: unknown[]) {
    return this.record("limit", args);
  }
  single() {
    return this.record("single", []);
  }
  maybeSingle() {
    return this.record("maybeSingle", []);
  }
  setHeader(name: string, value: string) {
    this.headers[name] = value;
    return this;
  }

  // biome-ignore lint/suspicious/noThenProperty: a query builder is awaited like the real one
  then<A = FakeResult, B = never>(
    onFulfilled?: ((value: FakeResult) => A | PromiseLike<A>) | null,
    onRejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    return Promise.resolve()
      .then(() => this.respond(this))
      .then(onFulfilled, onRejected);
  }
}

/**
 * A stand-in for the table and function parts of the supabase-js client. Answers are set per
 * "table operation" (e.g. "households insert"); unset ones answer no data and no error.
 */
export class FakeTables {
  readonly queries: FakeQuery[] = [];
  readonly answers = new Map<string, FakeResult>();
  readonly invocations: { name: string; body: unknown }[] = [];
  invokeAnswer: () => Promise<{ data: unknown; error: { message?: string; context?: unknown } | null }> = () =>
    Promise.resolve({ data: null, error: null });

  answer(key: string, result: Partial<FakeResult>): this {
    this.answers.set(key, { data: null, error: null, ...result });
    return this;
  }

  from(table: string): FakeQuery {
    const query = new FakeQuery(
      table,
      (q) => this.answers.get(`${q.table} ${q.operation}`) ?? { data: null, error: null },
    );
    this.queries.push(query);
    return query;
  }

  readonly rpcCalls: { name: string; args: unknown }[] = [];
  readonly rpcAnswers = new Map<string, FakeResult>();

  rpc(name: string, args: unknown): Promise<FakeResult> {
    this.rpcCalls.push({ name, args });
    return Promise.resolve(this.rpcAnswers.get(name) ?? { data: null, error: null });
  }

  readonly functions = {
    invoke: (name: string, options: { body: unknown }) => {
      this.invocations.push({ name, body: options.body });
      return this.invokeAnswer();
    },
  };

  /** The requests made on a table, as "operation" with their builder calls. */
  on(table: string, operation: Operation): FakeQuery[] {
    return this.queries.filter((q) => q.table === table && q.operation === operation);
  }
}

/** A document told apart by one shopping item's name, which is all the synchroniser tests look at. */
/** One base for every labelled document, so that documents with the same label hold the same content. */
const base = defaultFamilyState();

export function labelled(label: string, sharing: FamilyState["sharing"] = { active: true }): FamilyState {
  return withLabel({ ...base, sharing }, label);
}

export function withLabel(doc: FamilyState, label: string): FamilyState {
  return {
    ...doc,
    shopping: [{ id: "label", name: label, category: "other", purchased: false, addedAt: "2026-12-15T00:00:00.000Z" }],
  };
}

export function labelOf(doc: FamilyState): string | undefined {
  return doc.shopping[0]?.name;
}

/** A shopping item whose id is its name. */
export function shoppingItem(name: string): ShoppingItem {
  return { id: name, name, category: "other", purchased: false, addedAt: "2026-12-15T00:00:00.000Z" };
}

/** Adds an item at the front of the shopping list, as the list does. */
export const addItem = (name: string) => (doc: FamilyState) => ({
  ...doc,
  shopping: [shoppingItem(name), ...doc.shopping],
});

/** The shopping list's names, sorted, to compare documents whose order may differ. */
export const itemNames = (doc: FamilyState | undefined) => doc?.shopping.map((i) => i.name).sort();
