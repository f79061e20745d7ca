import { describe, expect, it } from "vitest";
import { localDate } from "../state/dates";
import type { Chore, FamilyState, LedgerEntry, Member, PocketMoney, PocketRate } from "../state/types";
import { deleteChore, toggleChoreToday } from "./chores";
import { balanceOf, entryProblem, ledgerOf, recordEntry, totalOwed, undoPayout } from "./ledger";
import { newPayout, POCKET_MONEY_CATEGORY_ID, payOut, payoutProblem } from "./payout";
import { changedRates, familyRateOn, rateOn, setRates } from "./rates";

const member = (id: string, role: Member["role"] = "kid"): Member => ({ id, name: id, role, age: "", color: "#000" });
const chore = (id: string, assigneeId: string, points: number): Chore => ({
  id,
  title: `Chore ${id}`,
  assigneeId,
  recurrence: "daily",
  days: [],
  points,
  notes: "",
});

function family(rates: PocketRate[] = [], ledger: LedgerEntry[] = []): FamilyState {
  return {
    members: [member("mum", "parent"), member("ann"), member("ben")],
    activities: [],
    finances: {
      monthlyIncome: 0,
      categories: [{ id: "food", name: "Food", budgeted: 0, color: "#0f0" }],
      transactions: [],
    },
    goals: [],
    education: { subjects: [], homework: [], grades: [], reading: [] },
    reminders: [],
    chores: [chore("bed", "ann", 3), chore("bins", "ben", 2), chore("half", "ann", 1.5)],
    choreLog: [],
    pocketMoney: { rates, ledger },
    shopping: [],
    feeds: [],
    sharing: { active: false },
    settings: { remindersAsked: false },
  };
}

const rate = (
  from: string,
  centsPerPoint?: number,
  memberId?: string,
  setAt = `${from}T08:00:00.000Z`,
): PocketRate => ({
  id: `${memberId ?? "family"}-${from}-${setAt}`,
  ...(memberId ? { memberId } : {}),
  ...(centsPerPoint === undefined ? {} : { centsPerPoint }),
  from,
  setAt,
});

const entry = (memberId: string, cents: number, kind = "bonus", date = "2025-03-01"): LedgerEntry => ({
  id: `${kind}-${memberId}-${cents}-${date}`,
  memberId,
  kind,
  cents,
  date,
  note: "",
  recordedBy: "mum",
});

/** Noon on the day, by the local clock. */
const on = (date: string) => {
  const [y, m, d] = date.split("-").map(Number);
  return localDate(y ?? 0, (m ?? 1) - 1, d ?? 1, 12);
};

describe("rateOn", () => {
  const rates = [
    rate("2025-03-01", 10),
    rate("2025-03-01", 25, "ben"),
    rate("2025-03-15", 20),
    rate("2025-03-20", undefined, "ben"),
    // Set twice on one day: the later setting holds, whatever the list order after a merge.
    rate("2025-03-25", 40, undefined, "2025-03-25T18:00:00.000Z"),
    rate("2025-03-25", 30, undefined, "2025-03-25T09:00:00.000Z"),
  ];
  it.each([
    ["before any rate", "ann", "2025-02-28", 0],
    ["the family's rate", "ann", "2025-03-01", 10],
    ["a child's override", "ben", "2025-03-01", 25],
    ["the family's change mid-month", "ann", "2025-03-15", 20],
    ["the override outlives the family's change", "ben", "2025-03-16", 25],
    ["an override removed: the family's again", "ben", "2025-03-20", 20],
    ["the later of two settings on one day", "ann", "2025-03-31", 40],
  ])("%s", (_, memberId, date, cents) => {
    expect(rateOn(family(rates), memberId, date)).toBe(cents);
  });

  it.each([-5, 2.5, Number.NaN, "10"])("reads a stored rate of %j, which no version writes, as none", (bad) => {
    const rates = [rate("2025-03-01", 10), { ...rate("2025-03-02", 0), centsPerPoint: bad as number }];
    expect(rateOn(family(rates), "ann", "2025-03-03")).toBe(0);
  });

  it("is 0 for a document without pocket money", () => {
    const { pocketMoney: _, ...older } = family();
    expect(rateOn(older, "ann", "2025-03-01")).toBe(0);
  });
});

describe("setRates", () => {
  it("records only the rates that change, from today, and never touches past earnings", () => {
    const now = on("2025-03-15");
    let doc = family([rate("2025-03-01", 10)]);
    doc = toggleChoreToday(doc, "bed", on("2025-03-14"));
    const unchanged = setRates(doc, { family: 10, members: new Map([["ann", null]]) }, now);
    expect(unchanged).toBe(doc);

    doc = setRates(
      doc,
      {
        family: 20,
        members: new Map([
          ["ann", null],
          ["ben", 5],
        ]),
      },
      now,
    );
    expect(
      doc.pocketMoney?.rates.slice(1).map(({ memberId, centsPerPoint, from }) => ({ memberId, centsPerPoint, from })),
    ).toEqual([
      { memberId: undefined, centsPerPoint: 20, from: "2025-03-15" },
      { memberId: "ben", centsPerPoint: 5, from: "2025-03-15" },
    ]);
    doc = toggleChoreToday(doc, "bed", now);
    expect(ledgerOf(doc, "ann", "earned").map((e) => [e.date, e.cents])).toEqual([
      ["2025-03-15", 60],
      ["2025-03-14", 30],
    ]);
  });

  it("sets back no rate that another device changed while the dialog was open", () => {
    const now = on("2025-03-15");
    const opened = { family: 10, members: new Map([["ann", null]]) };
    const chosen = { family: 10, members: new Map([["ann", 15]]) };
    const meanwhile = setRates(family([rate("2025-03-01", 10)]), { family: 20, members: new Map() }, now);
    const saved = setRates(meanwhile, changedRates(opened, chosen), now);
    expect([familyRateOn(saved, "2025-03-15"), rateOn(saved, "ann", "2025-03-15")]).toEqual([20, 15]);
  });
});

describe("ticking chores earns at the rate of the day", () => {
  type Step = [day: string, choreId: string];
  it.each<[string, PocketRate[], Step[], Record<string, number>]>([
    ["no rate: ticks earn nothing", [], [["2025-03-03", "bed"]], { ann: 0, ben: 0 }],
    [
      "the family's rate, and a child's override",
      [rate("2025-03-01", 10), rate("2025-03-01", 25, "ben")],
      [
        ["2025-03-03", "bed"],
        ["2025-03-03", "bins"],
      ],
      { ann: 30, ben: 50 },
    ],
    [
      "the rate changing mid-month keeps each day's own rate",
      [rate("2025-03-01", 10), rate("2025-03-15", 20)],
      [
        ["2025-03-14", "bed"],
        ["2025-03-15", "bed"],
        ["2025-03-31", "bed"],
      ],
      { ann: 30 + 60 + 60, ben: 0 },
    ],
    [
      "tick, untick: nothing earned",
      [rate("2025-03-01", 10)],
      [
        ["2025-03-03", "bed"],
        ["2025-03-03", "bed"],
      ],
      { ann: 0 },
    ],
    [
      "tick, untick, tick again on one day: earned once",
      [rate("2025-03-01", 10)],
      [
        ["2025-03-03", "bed"],
        ["2025-03-03", "bed"],
        ["2025-03-03", "bed"],
      ],
      { ann: 30 },
    ],
    [
      "half a point at 5 cents rounds to the nearest cent",
      [rate("2025-03-01", 5)],
      [["2025-03-03", "half"]],
      { ann: 8 },
    ],
  ])("%s", (_, rates, steps, expected) => {
    let doc = family(rates);
    for (const [day, choreId] of steps) doc = toggleChoreToday(doc, choreId, on(day));
    for (const [memberId, cents] of Object.entries(expected)) expect(balanceOf(doc, memberId)).toBe(cents);
    // One earning per chore and day, never a second.
    const ids = doc.pocketMoney?.ledger.map((e) => e.id) ?? [];
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("keeps an earning when its chore is deleted, since it may have been paid out", () => {
    const ticked = toggleChoreToday(family([rate("2025-03-01", 10)]), "bed", on("2025-03-03"));
    expect(balanceOf(deleteChore(ticked, "bed"), "ann")).toBe(30);
  });

  it("leaves a document without pocket money without it", () => {
    const { pocketMoney: _, ...older } = family();
    expect(toggleChoreToday(older, "bed", on("2025-03-03")).pocketMoney).toBeUndefined();
  });
});

describe("payouts and entries never take a balance below 0", () => {
  const doc = family([], [entry("ann", 500, "earned")]);
  it.each<[string, number, string | null]>([
    ["the whole balance", 500, null],
    ["part of it", 1, null],
    ["a cent over", 501, "That is more than the balance."],
    ["nothing", 0, "Enter an amount above $0."],
    ["a fraction of a cent", 1.5, "Enter an amount above $0."],
  ])("a payout of %s", (_, cents, problem) => {
    const draft = { ...newPayout(doc, "ann", "mum"), cents };
    expect(payoutProblem(doc, draft)).toBe(problem);
    const paid = payOut(doc, draft, "2025-03-31");
    expect(balanceOf(paid, "ann")).toBe(problem === null ? 500 - cents : 500);
    if (problem !== null) expect(paid).toBe(doc);
  });

  it.each<[string, "bonus" | "deduction" | "adjustment", number, number | null]>([
    ["a bonus", "bonus", 250, 750],
    ["a deduction of the whole balance", "deduction", 500, 0],
    ["a deduction a cent over", "deduction", 501, null],
    ["an adjustment down", "adjustment", -200, 300],
    ["an adjustment below 0", "adjustment", -501, null],
    ["an adjustment of nothing", "adjustment", 0, null],
  ])("%s", (_, kind, cents, balance) => {
    const draft = { memberId: "ann", kind, cents, note: "", recordedBy: "mum" };
    expect(entryProblem(doc, draft) === null).toBe(balance !== null);
    expect(balanceOf(recordEntry(doc, draft, "2025-03-31"), "ann")).toBe(balance ?? 500);
  });
});

describe("payOut and undoPayout", () => {
  const doc = family([], [entry("ann", 1234, "earned")]);
  const today = "2025-03-31";

  it("books the expense in a new Pocket money category, and the undo removes both", () => {
    const paid = payOut(doc, newPayout(doc, "ann", "mum"), today);
    const payout = ledgerOf(paid, "ann", "payout")[0];
    expect(payout).toMatchObject({ cents: -1234, date: today, recordedBy: "mum", note: "Pocket money" });
    expect(paid.finances.categories.at(-1)).toMatchObject({ id: POCKET_MONEY_CATEGORY_ID, name: "Pocket money" });
    expect(paid.finances.transactions).toEqual([
      {
        id: payout?.transactionId,
        date: today,
        type: "expense",
        amount: 12.34,
        categoryId: POCKET_MONEY_CATEGORY_ID,
        memberId: "ann",
        note: "Pocket money",
      },
    ]);
    expect(balanceOf(paid, "ann")).toBe(0);

    const undone = undoPayout(paid, payout?.id ?? "");
    expect(balanceOf(undone, "ann")).toBe(1234);
    expect(undone.finances.transactions).toEqual([]);
    // The category stays: it may have gathered other spending meanwhile.
    expect(undone.finances.categories).toHaveLength(2);
    expect(undoPayout(undone, payout?.id ?? "")).toBe(undone);
  });

  it("uses a category already named Pocket money, or none, or records no expense at all", () => {
    const named = {
      ...doc,
      finances: { ...doc.finances, categories: [{ id: "pm", name: " pocket MONEY", budgeted: 20, color: "#f00" }] },
    };
    expect(payOut(named, newPayout(named, "ann", "mum"), today).finances.transactions[0]?.categoryId).toBe("pm");
    const uncategorised = payOut(doc, { ...newPayout(doc, "ann", "mum"), categoryId: "" }, today);
    expect(uncategorised.finances.transactions[0]).not.toHaveProperty("categoryId");
    expect(uncategorised.finances.categories).toHaveLength(1);

    const ledgerOnly = payOut(doc, { ...newPayout(doc, "ann", "mum"), toBudget: false, cents: 34 }, today);
    expect(ledgerOnly.finances).toBe(doc.finances);
    expect(balanceOf(ledgerOnly, "ann")).toBe(1200);
    const payout = ledgerOf(ledgerOnly, "ann", "payout")[0];
    expect(balanceOf(undoPayout(ledgerOnly, payout?.id ?? ""), "ann")).toBe(1234);
  });

  it("undoes payouts only", () => {
    const earned = doc.pocketMoney?.ledger[0]?.id ?? "";
    expect(undoPayout(doc, earned)).toBe(doc);
  });
});

describe("balances", () => {
  it("sum whole cents; amounts written elsewhere as fractions or text cannot break the sum", () => {
    const odd = { ...entry("ann", 0), id: "odd", cents: "12" as unknown as number };
    const doc = family(
      [],
      [entry("ann", 10), entry("ann", 20.4, "adjustment"), entry("ann", 1e300, "adjustment"), odd],
    );
    expect(balanceOf(doc, "ann")).toBe(42);
  });

  it("read a copy adopted whole from the cloud with a list missing as having none of it", () => {
    const partial = { ...family(), pocketMoney: { ledger: [entry("ann", 75)] } as unknown as PocketMoney };
    expect(balanceOf(partial, "ann")).toBe(75);
    expect(rateOn(partial, "ann", "2025-03-01")).toBe(0);
  });

  it("owe the family only what members hold above 0", () => {
    const doc = family([], [entry("ann", 250), entry("ben", -100, "payout"), entry("gone", 999)]);
    expect(totalOwed(doc)).toBe(250);
  });

  it("list a member's entries by kind, the latest first", () => {
    const doc = family(
      [],
      [entry("ann", 1, "earned", "2025-03-02"), entry("ann", 2, "bonus"), entry("ann", 3, "earned")],
    );
    expect(ledgerOf(doc, "ann", "all").map((e) => e.cents)).toEqual([1, 3, 2]);
    expect(ledgerOf(doc, "ann", "earned").map((e) => e.cents)).toEqual([1, 3]);
  });
});
