import { describe, expect, it } from "vitest";
import { repairDocument } from "./repair";
import { mergeStoredDocument } from "./store";

const tx = { id: "t1", date: "2026-03-01", type: "expense", amount: 12, note: "", extra: "kept" };
const feed = { id: "f1", url: "u", name: "School", color: "#0ea5e9", lastFetched: "2026-03-01T00:00:00.000Z" };

function repaired(stored: Record<string, unknown>) {
  const merged = mergeStoredDocument(stored) as unknown as Record<string, unknown>;
  return repairDocument(merged);
}

describe("repairDocument", () => {
  it.each([
    ["a null list", { members: null }, (d: Record<string, unknown>) => d.members, [], ["members"]],
    [
      "an object where a list belongs",
      { reminders: { a: 1 } },
      (d: Record<string, unknown>) => d.reminders,
      [],
      ["reminders"],
    ],
    [
      "records that are not objects",
      { finances: { transactions: [null, "x", tx, [tx]] } },
      (d: Record<string, unknown>) => (d.finances as { transactions: unknown }).transactions,
      [tx],
      ["finances.transactions[0]", "finances.transactions[1]", "finances.transactions[3]"],
    ],
    [
      "a feed without events",
      { feeds: [feed] },
      (d: Record<string, unknown>) => d.feeds,
      [{ ...feed, events: [] }],
      ["feeds[0].events"],
    ],
    [
      "text where numbers belong",
      {
        finances: {
          monthlyIncome: "4200",
          transactions: [
            { ...tx, amount: "12.50" },
            { ...tx, id: "t2", amount: "lots" },
          ],
        },
      },
      (d: Record<string, unknown>) => d.finances,
      expect.objectContaining({
        monthlyIncome: 4200,
        transactions: [
          { ...tx, amount: 12.5 },
          { ...tx, id: "t2", amount: 0 },
        ],
      }),
      ["finances.monthlyIncome", "finances.transactions[0].amount", "finances.transactions[1].amount"],
    ],
    [
      "wrong kinds inside nested records",
      {
        goals: [
          {
            id: "g",
            memberId: "m",
            category: "x",
            title: 7,
            description: "",
            targetDate: "",
            progress: null,
            milestones: "none",
          },
        ],
        chores: [
          { id: "c", title: "Bins", assigneeId: "m", recurrence: "weekly", days: ["mon", 3], points: "2", notes: "" },
        ],
      },
      (d: Record<string, unknown>) => [d.goals, d.chores],
      [
        [
          {
            id: "g",
            memberId: "m",
            category: "x",
            title: "7",
            description: "",
            targetDate: "",
            progress: 0,
            milestones: [],
          },
        ],
        [{ id: "c", title: "Bins", assigneeId: "m", recurrence: "weekly", days: ["mon"], points: 2, notes: "" }],
      ],
      ["goals[0].title", "goals[0].progress", "goals[0].milestones", "chores[0].days", "chores[0].points"],
    ],
    [
      "pocket money that is not a record",
      { pocketMoney: "lots" },
      (d: Record<string, unknown>) => d.pocketMoney,
      undefined,
      ["pocketMoney"],
    ],
    [
      "pocket money lists that are not lists, and text where cents belong",
      {
        pocketMoney: {
          rates: null,
          ledger: [
            { id: "e", memberId: "m", kind: "bonus", cents: "250", date: "2026-03-01", note: "", recordedBy: "p" },
          ],
          jars: [{ id: "j" }],
        },
      },
      (d: Record<string, unknown>) => d.pocketMoney,
      {
        rates: [],
        ledger: [{ id: "e", memberId: "m", kind: "bonus", cents: 250, date: "2026-03-01", note: "", recordedBy: "p" }],
        jars: [{ id: "j" }],
      },
      ["pocketMoney.rates", "pocketMoney.ledger[0].cents"],
    ],
  ])("sets aside %s", (_, stored, pick, expected, paths) => {
    const { doc, setAside } = repaired(stored);
    expect(pick(doc)).toEqual(expected);
    expect(setAside).toEqual(paths);
  });

  it("returns a sound document as the very same object, missing fields and unknown keys as stored", () => {
    const merged = mergeStoredDocument({
      members: [{ id: "m1", name: "Ada", role: "kid", age: "8", color: "#6366f1", shoeSize: 31 }],
      finances: { transactions: [tx] },
      goals: [{ id: "g", memberId: "m1", title: "Swim" }],
      pets: ["Rex"],
    }) as unknown as Record<string, unknown>;
    const { doc, setAside } = repairDocument(merged);
    expect(setAside).toEqual([]);
    expect(doc).toBe(merged);
    // A document from before pocket money opens without it, so it is written back as it was.
    expect(doc).not.toHaveProperty("pocketMoney");
  });
});
