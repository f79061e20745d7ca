import { afterEach, describe, expect, it, vi } from "vitest";
import { jsonInBodies, jsonParts } from "./jsonParts";
import {
  DataFolderStorage,
  type Fetch,
  LOCAL_KEYS,
  LOCAL_STORAGE_QUOTA,
  LocalDocumentStorage,
  retryDelay,
  type SaveProblem,
  withEarlyReads,
} from "./storage";
import { MemoryStorage } from "./testing";

afterEach(() => vi.restoreAllMocks());

describe("jsonParts", () => {
  const long = Array.from({ length: 600 }, (_, i) => ({ id: `t${i}`, note: i % 2 ? "Grüße 🎉" : undefined }));
  it.each([
    ["a plain document", { members: [{ id: "m", name: "Zoë" }], finances: { monthlyIncome: 0 } }],
    ["long lists, batched", { transactions: long, feeds: [{ events: long }] }],
    [
      "what JSON leaves out or turns into null",
      { a: undefined, b: () => 1, c: [undefined, () => 1, null], d: new Date(0) },
    ],
    ["scalars and empty containers", [0, -1.5, "", '\u2028"\\', true, null, [], {}]],
  ])("joins to JSON.stringify's text for %s", (_, value) => {
    expect([...jsonParts(value)].join("")).toBe(JSON.stringify(value));
  });

  it.each([
    ["whole bodies", 1 << 20],
    ["bodies that end inside pieces and beside two- and four-byte characters", 7],
  ])("makes UTF-8 %s that join to the same text, yielding between slices", async (_, partBytes) => {
    let clock = 0;
    const value = { transactions: long };
    const { bodies } = await jsonInBodies(value, partBytes, 8, () => (clock += 5));
    // Full but for a character that would not fit.
    expect(bodies.slice(0, -1).every((body) => body.length > partBytes - 4 && body.length <= partBytes)).toBe(true);
    const decoder = new TextDecoder("utf-8", { fatal: true });
    // Each body holds whole characters, so each decodes on its own.
    expect(bodies.map((body) => decoder.decode(body)).join("")).toBe(JSON.stringify(value));
  });
});

/** A host that answers the storage paths from a map, and can be told to fail writes. */
function fakeHost(files: Record<string, string> = {}) {
  const writes: { name: string; text: string }[] = [];
  let failure: string | null = null;
  const parts = new Map<string, string[]>();
  const host = { parts: 0 };
  const fetch: Fetch = async (input, init) => {
    const url = new URL(input, "kinloom://localhost");
    const name = url.pathname.replace("/store/", "");
    if (init?.method === "PUT") {
      if (failure) return new Response(failure, { status: 500 });
      host.parts++;
      // Parts come in order, as the host requires.
      const sent = [...(parts.get(name) ?? []), new TextDecoder().decode(init.body as Uint8Array)];
      if (sent.length < Number(url.searchParams.get("parts") ?? 1)) {
        parts.set(name, sent);
        return new Response("part kept");
      }
      parts.delete(name);
      const text = sent.join("");
      writes.push({ name, text });
      files[name] = text;
      return new Response("kept");
    }
    const text = files[name];
    return text === undefined ? new Response("nothing stored", { status: 404 }) : new Response(text);
  };
  const fail = (reason: string | null) => {
    failure = reason;
  };
  return Object.assign(host, { fetch, writes, files, fail });
}

describe("DataFolderStorage", () => {
  it("prefers the data folder, and takes local storage's copy as one to move there", async () => {
    // Under the keys earlier versions wrote, so that their copies are found.
    const local = new MemoryStorage({ "kinloom.v1": '{"members":["old"]}', "kinloom.v1.sync-base": "[1]" });
    const inFolder = await DataFolderStorage.open(fakeHost({ document: '{"members":[]}' }).fetch, () => local);
    expect(inFolder.loaded("document")).toEqual({ text: '{"members":[]}', value: { members: [] }, moved: false });
    expect(inFolder.loaded("sync-base")).toEqual({ text: "[1]", value: [1], moved: true });
    expect(inFolder.item("sync-base").load()).toEqual([1]);
  });

  it("writes a burst of saves once, the newest, and mirrors a document that fits local storage", async () => {
    const host = fakeHost();
    const local = new MemoryStorage();
    const storage = await DataFolderStorage.open(host.fetch, () => local);
    for (let n = 1; n <= 3; n++) storage.save("document", { n });
    storage.item("sync-base").save({ base: 1 });
    await storage.flush();
    expect(host.writes).toEqual([
      { name: "document", text: '{"n":3}' },
      { name: "sync-base", text: '{"base":1}' },
    ]);
    expect(local.getItem(LOCAL_KEYS.document)).toBe('{"n":3}');
    expect(local.getItem(LOCAL_KEYS["sync-base"])).toBeNull();

    // Past local storage's quota, and sent to the host in parts of about a megabyte.
    const big = { list: Array.from({ length: 6000 }, (_, i) => ({ i, text: "é".repeat(1000) })) };
    expect(JSON.stringify(big).length).toBeGreaterThan(LOCAL_STORAGE_QUOTA);
    storage.save("document", big);
    await storage.flush();
    expect(host.files.document).toBe(JSON.stringify(big));
    // About 12 MB of UTF-8, in parts of at most a megabyte.
    expect(host.parts - 2).toBeGreaterThanOrEqual(6);
    expect(host.parts - 2).toBeLessThanOrEqual(12);
    // Too big for local storage: its copy is dropped rather than left stale.
    expect(local.getItem(LOCAL_KEYS.document)).toBeNull();
  });

  it("reports a failed write in plain words, with the data folder and the host's own account", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const cases: [string, string, Partial<SaveProblem>][] = [
      [
        '{"failure":"disk-full","folder":"/home/ann/.local/share/kinloom/documents","detail":"cannot write /x/.write.tmp: No space left on device"}',
        "disk full",
        {
          reason: "The disk is full",
          place: "/home/ann/.local/share/kinloom/documents",
          detail: "cannot write /x/.write.tmp: No space left on device",
        },
      ],
      [
        '{"failure":"read-only","folder":"/d","detail":"cannot open /d/.write.tmp: Read-only file system"}',
        "read only",
        { reason: "The folder cannot be written", place: "/d" },
      ],
      ['{"failure":"<script>","folder":7}', "an unknown kind", { reason: "Saving failed", place: null }],
      ["too large", "plain text", { reason: "Saving failed", place: null, detail: "too large" }],
    ];
    for (const [answer, , expected] of cases) {
      const host = fakeHost();
      const storage = await DataFolderStorage.open(
        host.fetch,
        () => new MemoryStorage(),
        () => 60_000,
      );
      host.fail(answer);
      storage.save("document", { n: 1 });
      await storage.flush();
      expect(storage.problem).toMatchObject({ ...expected, closeHeld: false });
    }
  });

  it("keeps a document that failed to save, tries again by itself, and drops the notice once it is written", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost();
    const delays: number[] = [];
    const storage = await DataFolderStorage.open(
      host.fetch,
      () => new MemoryStorage(),
      (failures) => {
        delays.push(failures);
        return 20;
      },
    );
    const told: (string | undefined)[] = [];
    storage.onProblem(() => told.push(storage.problem?.reason));
    host.fail('{"failure":"disk-full","folder":"/d","detail":"No space left on device"}');
    // The sync base is the synchroniser's to lose: its failure is no failed save of the family's data.
    storage.item("sync-base").save({ base: 1 });
    await storage.flush();
    expect(storage.problem).toBeNull();
    storage.save("document", { n: 1 });
    await storage.flush();
    await expect(storage.keepBeforeImport()).rejects.toThrow(/The disk is full, so no copy/);
    // An edit made while the disk is full replaces the waiting document rather than queueing behind it.
    storage.save("document", { n: 2 });
    await storage.flush();
    await new Promise((done) => setTimeout(done, 100));
    expect(delays.slice(0, 3)).toEqual([1, 2, 3]);
    expect(host.files.document).toBeUndefined();
    host.fail(null);
    await vi.waitFor(() => expect(host.files.document).toBe('{"n":2}'));
    expect(storage.problem).toBeNull();
    expect(told).toEqual(["The disk is full", undefined]);
  });

  it("holds the window's close while the document is unsaved, and lets it go once a try succeeds", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost();
    const storage = await DataFolderStorage.open(
      host.fetch,
      () => new MemoryStorage(),
      () => 60_000,
    );
    expect(await storage.closing()).toBe(true);
    host.fail('{"failure":"read-only","folder":"/d","detail":"Read-only file system"}');
    storage.save("document", { n: 1 });
    expect(await storage.closing()).toBe(false);
    expect(storage.problem?.closeHeld).toBe(true);
    // The retry is an hour away, yet the close tries once more at once.
    host.fail(null);
    expect(await storage.closing()).toBe(true);
    expect(host.files.document).toBe('{"n":1}');
    expect(storage.problem).toBeNull();
  });

  it.each([
    [1, 1000],
    [2, 2000],
    [5, 16_000],
    [6, 30_000],
    [40, 30_000],
  ])("waits a growing pause before try %i: %i ms", (failures, ms) => {
    expect(retryDelay(failures)).toBe(ms);
  });
});

describe("withEarlyReads", () => {
  it("opens the data folder with the reads the page started early, once, and fetches the rest", async () => {
    const host = fakeHost({ document: '{"members":["late"]}', snapshots: "[]" });
    const fetched: string[] = [];
    const fetch: Fetch = (input, init) => {
      fetched.push(`${init?.method ?? "GET"} ${input}`);
      return host.fetch(input, init);
    };
    const early = { "/store/document": Promise.resolve(new Response('{"members":["early"]}')) };
    const storage = await DataFolderStorage.open(withEarlyReads(fetch, early), () => new MemoryStorage());
    expect(storage.loaded("document").value).toEqual({ members: ["early"] });
    expect(fetched).toEqual(["GET /store/sync-base"]);
    // Taken once: a later read goes to the host, and a write never takes a read's answer.
    const again = withEarlyReads(fetch, { "/store/document": Promise.resolve(new Response("{}")) });
    await again("/store/document", { method: "PUT", body: new TextEncoder().encode("{}") });
    expect(await (await again("/store/document")).text()).toBe("{}");
    expect(await (await again("/store/document")).text()).toBe("{}");
    expect(fetched.slice(1)).toEqual(["PUT /store/document", "GET /store/document"]);
  });
});

describe("LocalDocumentStorage", () => {
  it("keeps a document the browser would not store and writes it at the next flush", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const area = new MemoryStorage();
    area.failWrites = true;
    const storage = new LocalDocumentStorage(() => area);
    storage.save("document", { n: 1 });
    expect(storage.problem?.reason).toBe("The browser's storage for this program is full");
    expect(await storage.closing()).toBe(false);
    area.failWrites = false;
    await storage.flush();
    expect(area.getItem(LOCAL_KEYS.document)).toBe('{"n":1}');
    expect(storage.problem).toBeNull();
  });
});
