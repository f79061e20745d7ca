import { describe, expect, it } from "vitest";
import { toggleChoreToday } from "../chores/chores";
import { balanceOf, recordEntry, undoPayout } from "../chores/ledger";
import { newPayout, POCKET_MONEY_CATEGORY_ID, payOut } from "../chores/payout";
import type { Chore, FamilyState, Goal, ShoppingItem } from "../state/types";
import { mergeDocuments } from "./merge";

const item = (id: string, name = id, purchased = false): ShoppingItem => ({
  id,
  name,
  category: "groceries",
  purchased,
  addedAt: "2026-12-15T09:00:00.000Z",
});

const goal: Goal = {
  id: "g1",
  memberId: "m1",
  category: "health",
  title: "Run 5k",
  description: "",
  targetDate: "2027-03-01",
  progress: 10,
  milestones: [{ id: "s1", title: "1k", done: false }],
};

const BASE: FamilyState = {
  members: [{ id: "m1", name: "Ann", role: "parent", age: "40", color: "#f00" }],
  activities: [],
  finances: {
    monthlyIncome: 5000,
    categories: [{ id: "c1", name: "Food", budgeted: 400, color: "#0f0" }],
    transactions: [{ id: "t1", date: "2026-12-01", type: "expense", amount: 12.5, categoryId: "c1", note: "bread" }],
  },
  goals: [goal],
  education: {
    subjects: [{ id: "sub1", kidId: "m1", name: "Maths", color: "#00f" }],
    homework: [{ id: "hw1", kidId: "m1", subjectId: "sub1", title: "Sums", dueDate: "2026-12-20", done: false }],
    grades: [],
    reading: [],
  },
  reminders: [],
  chores: [
    {
      id: "ch1",
      title: "Dishes",
      assigneeId: "m1",
      recurrence: "weekly",
      days: ["mon"],
      points: 5,
      notes: "",
    },
  ],
  choreLog: [],
  shopping: [item("milk"), item("eggs")],
  feeds: [
    {
      id: "f1",
      url: "https://example.com/school.ics",
      name: "School",
      color: "#123",
      lastFetched: "2026-12-01T00:00:00.000Z",
      events: [{ id: "e1", feedId: "f1", title: "Play", start: "2026-12-18", allDay: true }],
    },
  ],
  sharing: { active: true, householdId: "h1" },
  settings: { remindersAsked: false },
};

type Edit = (doc: FamilyState) => FamilyState;
const same: Edit = (d) => d;
const shopping =
  (...items: ShoppingItem[]): Edit =>
  (d) => ({ ...d, shopping: items });
const goalWith =
  (change: Partial<Goal>): Edit =>
  (d) => ({ ...d, goals: d.goals.map((g) => ({ ...g, ...change })) });
const milestones = (...list: NonNullable<Goal["milestones"]>): Edit => goalWith({ milestones: list });

/** Each case: what each side did to the base, and what the merge must hold. */
const cases: { name: string; local: Edit; remote: Edit; expect: (merged: FamilyState) => void }[] = [
  {
    name: "an addition on each side keeps both, the remote one where the remote has it",
    local: shopping(item("bread"), item("milk"), item("eggs")),
    remote: shopping(item("milk"), item("eggs"), item("jam")),
    expect: (m) => expect(m.shopping.map((i) => i.id)).toEqual(["bread", "milk", "eggs", "jam"]),
  },
  {
    name: "two items added at the front on both sides are both kept",
    local: shopping(item("bread"), item("milk"), item("eggs")),
    remote: shopping(item("jam"), item("milk"), item("eggs")),
    expect: (m) => expect(m.shopping.map((i) => i.id)).toEqual(["bread", "jam", "milk", "eggs"]),
  },
  {
    name: "the same record added on both sides is kept once",
    local: shopping(item("milk"), item("eggs"), item("tea")),
    remote: shopping(item("milk"), item("eggs"), item("tea")),
    expect: (m) => expect(m.shopping.map((i) => i.id)).toEqual(["milk", "eggs", "tea"]),
  },
  {
    name: "a delete on one side of a record untouched on the other deletes it",
    local: same,
    remote: shopping(item("eggs")),
    expect: (m) => expect(m.shopping.map((i) => i.id)).toEqual(["eggs"]),
  },
  {
    name: "a local delete of a record edited remotely keeps the edit",
    local: shopping(item("eggs")),
    remote: shopping(item("milk", "oat milk"), item("eggs")),
    expect: (m) => expect(m.shopping.map((i) => i.name)).toEqual(["oat milk", "eggs"]),
  },
  {
    name: "a remote delete of a record edited locally keeps the edit",
    local: shopping(item("milk", "milk", true), item("eggs")),
    remote: shopping(item("eggs")),
    expect: (m) =>
      expect(m.shopping.map((i) => [i.id, i.purchased])).toEqual([
        ["milk", true],
        ["eggs", false],
      ]),
  },
  {
    name: "edits of different fields of one record both stay",
    local: shopping(item("milk", "milk", true), item("eggs")),
    remote: shopping(item("milk", "oat milk"), item("eggs")),
    expect: (m) => expect(m.shopping[0]).toMatchObject({ name: "oat milk", purchased: true }),
  },
  {
    name: "edits of the same field: the copy in the cloud wins",
    local: shopping(item("milk", "whole milk"), item("eggs")),
    remote: shopping(item("milk", "oat milk"), item("eggs")),
    expect: (m) => expect(m.shopping[0]?.name).toBe("oat milk"),
  },
  {
    name: "a revert on the remote side (tick, then untick) sticks",
    local: same,
    remote: (d) => ({ ...d, shopping: d.shopping.map((i) => ({ ...i, purchased: false })) }),
    expect: (m) => expect(m.shopping.every((i) => !i.purchased)).toBe(true),
  },
  {
    name: "scalars: a change on one side stays, a change on both takes the remote",
    local: (d) => ({ ...d, finances: { ...d.finances, monthlyIncome: 5200 }, settings: { remindersAsked: true } }),
    remote: (d) => ({ ...d, finances: { ...d.finances, monthlyIncome: 5100 } }),
    expect: (m) => {
      expect(m.finances.monthlyIncome).toBe(5100);
      expect(m.settings.remindersAsked).toBe(true);
    },
  },
  {
    name: "milestones added on both sides of one goal, and its title edited on one",
    local: milestones({ id: "s1", title: "1k", done: true }, { id: "s2", title: "3k", done: false }),
    remote: (d) =>
      goalWith({ title: "Run 10k" })(
        milestones({ id: "s1", title: "1 km", done: false }, { id: "s3", title: "5k", done: false })(d),
      ),
    expect: (m) => {
      expect(m.goals[0]?.title).toBe("Run 10k");
      expect(m.goals[0]?.milestones).toEqual([
        { id: "s1", title: "1 km", done: true },
        { id: "s2", title: "3k", done: false },
        { id: "s3", title: "5k", done: false },
      ]);
    },
  },
  {
    name: "a feed's events refreshed on one side and the feed renamed on the other",
    local: (d) => ({ ...d, feeds: d.feeds.map((f) => ({ ...f, name: "Primary school" })) }),
    remote: (d) => ({
      ...d,
      feeds: d.feeds.map((f) => ({
        ...f,
        events: [...f.events, { id: "e2", feedId: "f1", title: "Fair", start: "2026-12-19", allDay: true }],
      })),
    }),
    expect: (m) => {
      expect(m.feeds[0]?.name).toBe("Primary school");
      expect(m.feeds[0]?.events.map((e) => e.id)).toEqual(["e1", "e2"]);
    },
  },
  {
    name: "the education lists merge each on their own",
    local: (d) => ({
      ...d,
      education: { ...d.education, homework: d.education.homework.map((h) => ({ ...h, done: true })) },
    }),
    remote: (d) => ({
      ...d,
      education: {
        ...d.education,
        grades: [{ id: "gr1", kidId: "m1", subjectId: "sub1", score: 9, max: 10, label: "Quiz", date: "2026-12-10" }],
        reading: [{ id: "b1", kidId: "m1", title: "Matilda", author: "Dahl", status: "reading", progress: 20 }],
      },
    }),
    expect: (m) => {
      expect(m.education.homework[0]?.done).toBe(true);
      expect(m.education.grades.map((g) => g.id)).toEqual(["gr1"]);
      expect(m.education.reading.map((b) => b.id)).toEqual(["b1"]);
      expect(m.education.subjects).toEqual(BASE.education.subjects);
    },
  },
  {
    name: "a local reordering stays, with the remote addition after its remote neighbour",
    local: shopping(item("eggs"), item("milk")),
    remote: shopping(item("milk"), item("jam"), item("eggs")),
    expect: (m) => expect(m.shopping.map((i) => i.id)).toEqual(["eggs", "milk", "jam"]),
  },
  {
    name: "records sharing an id are kept apart, not folded into one",
    local: shopping(item("milk"), item("eggs"), item("dup", "first")),
    remote: shopping(item("milk"), item("eggs"), item("dup", "first"), item("dup", "second")),
    expect: (m) => expect(m.shopping.map((i) => i.name)).toEqual(["milk", "eggs", "first", "second"]),
  },
  {
    name: "a chore's days merge as a set: both additions stay, a removal holds",
    local: (d) => ({ ...d, chores: d.chores.map((c) => ({ ...c, days: ["mon", "tue"] })) }),
    remote: (d) => ({ ...d, chores: d.chores.map((c) => ({ ...c, days: ["wed"] })) }),
    expect: (m) => expect(m.chores[0]?.days).toEqual(["tue", "wed"]),
  },
  {
    name: "a remote copy from an older version, without feeds or reading, drops neither",
    local: shopping(item("milk"), item("eggs"), item("tea")),
    remote: (d) => {
      const { feeds: _feeds, ...older } = d;
      const { reading: _reading, ...education } = older.education;
      return { ...older, education } as unknown as FamilyState;
    },
    expect: (m) => {
      expect(m.feeds).toEqual(BASE.feeds);
      expect(m.education.reading).toEqual([]);
      expect(m.shopping.map((i) => i.id)).toEqual(["milk", "eggs", "tea"]);
    },
  },
  {
    name: "an optional field cleared on one side stays cleared",
    local: (d) => ({ ...d, goals: d.goals.map(({ milestones: _m, ...g }) => g) }),
    remote: (d) => ({ ...d, shopping: [item("tea"), ...d.shopping] }),
    expect: (m) => {
      expect(m.goals[0]).not.toHaveProperty("milestones");
      expect(m.shopping).toHaveLength(3);
    },
  },
  {
    name: "sharing is always the local record",
    local: (d) => ({ ...d, sharing: { active: true, householdId: "h1" } }),
    remote: (d) => ({ ...d, sharing: { active: false } }),
    expect: (m) => expect(m.sharing).toEqual({ active: true, householdId: "h1" }),
  },
];

describe("mergeDocuments", () => {
  it.each(cases)("$name", ({ local, remote, expect: check }) => {
    check(mergeDocuments(BASE, local(BASE), remote(BASE)));
  });

  it.each(cases.slice(0, 10))("with no change on one side takes the other's whole: $name", ({ local, remote }) => {
    expect(mergeDocuments(BASE, BASE, remote(BASE))).toEqual({ ...remote(BASE), sharing: BASE.sharing });
    expect(mergeDocuments(BASE, local(BASE), BASE)).toEqual(local(BASE));
  });

  it("without a base keeps every record of both sides and takes the remote scalars", () => {
    const local = { ...BASE, shopping: [item("bread")], finances: { ...BASE.finances, monthlyIncome: 1 } };
    const remote = { ...BASE, shopping: [item("jam")], sharing: { active: false } };
    const merged = mergeDocuments(null, local, remote);
    expect(merged.shopping.map((i) => i.id)).toEqual(["bread", "jam"]);
    expect(merged.finances.monthlyIncome).toBe(5000);
    expect(merged.sharing).toEqual(BASE.sharing);
  });

  it("after a write whose answer never came, an edit made since wins over that write's own values", () => {
    // Sent: bread added. The write landed; another device then added jam. Here, bread became rye.
    const written = shopping(item("bread"), ...BASE.shopping)(BASE);
    const local = shopping(item("bread", "rye"), ...BASE.shopping)(BASE);
    const remote = shopping(item("jam"), item("bread"), ...BASE.shopping)(BASE);
    expect(mergeDocuments(BASE, local, remote, written).shopping.map((i) => i.name)).toEqual([
      "jam",
      "rye",
      "milk",
      "eggs",
    ]);
    // Had it not landed, its addition is still this device's own and stays.
    const notLanded = shopping(item("jam"), ...BASE.shopping)(BASE);
    expect(mergeDocuments(BASE, local, notLanded, written).shopping.map((i) => i.name)).toEqual([
      "rye",
      "jam",
      "milk",
      "eggs",
    ]);
  });

  it("two devices that merge each other's additions in turn end with the same document", () => {
    const a = shopping(item("bread"), ...BASE.shopping)(BASE);
    const b = shopping(item("jam"), ...BASE.shopping)(BASE);
    // B's push reached the cloud first; A merges it, pushes, and B takes A's result.
    const atA = mergeDocuments(BASE, a, b);
    const atB = mergeDocuments(b, b, atA);
    expect(atB).toEqual(atA);
    expect(atA.shopping.map((i) => i.id)).toEqual(["bread", "jam", "milk", "eggs"]);
  });
});

describe("pocket money across two devices", () => {
  const today = "2026-12-16";
  const noon = new Date(2026, 11, 16, 12);
  const kid = { id: "kid", name: "Ben", role: "kid" as const, age: "9", color: "#0f0" };
  const withPocketMoney: FamilyState = {
    ...BASE,
    members: [...BASE.members, kid],
    chores: [{ ...(BASE.chores[0] as Chore), assigneeId: "kid", recurrence: "daily" }],
    pocketMoney: {
      rates: [{ id: "r1", centsPerPoint: 10, from: "2026-12-01", setAt: "2026-12-01T08:00:00.000Z" }],
      ledger: [
        { id: "e1", memberId: "kid", kind: "bonus", cents: 1000, date: "2026-12-01", note: "", recordedBy: "m1" },
      ],
    },
  };
  const pay = (doc: FamilyState, cents: number) => payOut(doc, { ...newPayout(doc, "kid", "m1"), cents }, today);
  const entry = (doc: FamilyState, kind: "bonus" | "deduction", cents: number) =>
    recordEntry(doc, { memberId: "kid", kind, cents, note: kind, recordedBy: "m1" }, today);

  /** A pushes first; B merges the cloud's copy and pushes; A takes B's result. */
  function sync(base: FamilyState, a: FamilyState, b: FamilyState) {
    const cloud = mergeDocuments(base, b, a);
    return { atA: mergeDocuments(a, a, cloud), atB: cloud, cloud };
  }

  it("keeps both payouts, a bonus and a deduction, and one earning for a chore ticked on both", () => {
    const a = entry(toggleChoreToday(pay(withPocketMoney, 300), "ch1", noon), "bonus", 150);
    const b = entry(toggleChoreToday(pay(withPocketMoney, 200), "ch1", noon), "deduction", 100);
    const { atA, atB, cloud } = sync(withPocketMoney, a, b);

    expect(atA).toEqual(atB);
    // 10.00 − 3.00 − 2.00 + 1.50 − 1.00, and 5 points at 10 cents earned once.
    for (const doc of [atA, atB, cloud]) expect(balanceOf(doc, "kid")).toBe(1000 - 300 - 200 + 150 - 100 + 50);
    expect(atA.pocketMoney?.ledger.map((e) => e.kind).sort()).toEqual(
      ["bonus", "bonus", "deduction", "earned", "payout", "payout"].sort(),
    );
    // Both expenses, in the one Pocket money category both devices created.
    expect(atA.finances.transactions.filter((t) => t.categoryId === POCKET_MONEY_CATEGORY_ID)).toHaveLength(2);
    expect(atA.finances.categories.filter((c) => c.name === "Pocket money")).toHaveLength(1);
  });

  it("keeps an undo on one device against a bonus on the other", () => {
    const paid = pay(withPocketMoney, 400);
    const payout = paid.pocketMoney?.ledger.find((e) => e.kind === "payout");
    const a = undoPayout(paid, payout?.id ?? "");
    const b = entry(paid, "bonus", 25);
    const { atA, atB } = sync(paid, a, b);
    expect(atA).toEqual(atB);
    expect(balanceOf(atA, "kid")).toBe(1025);
    expect(atA.finances.transactions).toEqual(BASE.finances.transactions);
  });

  it("keeps payouts that together exceed the balance: each was made, so the balance owes the difference", () => {
    const { atA } = sync(withPocketMoney, pay(withPocketMoney, 1000), pay(withPocketMoney, 1000));
    expect(balanceOf(atA, "kid")).toBe(-1000);
  });

  it("takes a copy from a version before pocket money as leaving the ledger unchanged", () => {
    const { pocketMoney: _, ...older } = withPocketMoney;
    const local = pay(withPocketMoney, 300);
    const merged = mergeDocuments(withPocketMoney, local, { ...older, shopping: [item("jam")] });
    expect(balanceOf(merged, "kid")).toBe(700);
    expect(merged.shopping.map((i) => i.id)).toEqual(["jam"]);
  });
});
