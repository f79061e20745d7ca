import { describe, expect, it } from "vitest";
import cases from "../../../supabase/changes.cases.json";
import { applyEffect, diffDocuments, type Effect } from "./change";
import { formatStamp, observe, parseStamp, tick } from "./clock";
import { applyRemote, type LinkState, newLink, recordEdit } from "./link";

const doc = {
  goals: [
    {
      id: "g1",
      title: "Garden",
      milestones: [
        { id: "m1", done: false },
        { id: "m2", done: false },
      ],
    },
    { id: "g2", title: "Trip", milestones: [] },
  ],
  finances: { monthlyIncome: 10 },
  days: ["mon"],
};

describe("applying an effect", () => {
  // The cloud's database function runs the same table.
  it.each(cases)("$name, as the cloud does", ({ doc: before, change, result }) => {
    expect(applyEffect(before, change as Effect)).toEqual(result);
  });

  it.each<[string, Effect, unknown]>([
    ["sets a member", { path: ["finances", "monthlyIncome"], value: 20 }, { ...doc, finances: { monthlyIncome: 20 } }],
    [
      "sets a field of a record inside a record",
      { path: ["goals", "g1", "milestones", "m2", "done"], value: true },
      {
        ...doc,
        goals: [
          {
            ...doc.goals[0],
            milestones: [
              { id: "m1", done: false },
              { id: "m2", done: true },
            ],
          },
          doc.goals[1],
        ],
      },
    ],
    [
      "adds a record after the one it names",
      { path: ["goals", "g3"], value: { id: "g3" }, after: "g1" },
      { ...doc, goals: [doc.goals[0], { id: "g3" }, doc.goals[1]] },
    ],
    [
      "adds a record first",
      { path: ["goals", "g3"], value: { id: "g3" }, after: null },
      { ...doc, goals: [{ id: "g3" }, ...doc.goals] },
    ],
    [
      "adds a record last when the one it follows is gone",
      { path: ["goals", "g3"], value: { id: "g3" }, after: "gone" },
      { ...doc, goals: [...doc.goals, { id: "g3" }] },
    ],
    ["deletes a record", { path: ["goals", "g1"], delete: true }, { ...doc, goals: [doc.goals[1]] }],
    ["deletes a member", { path: ["finances", "monthlyIncome"], delete: true }, { ...doc, finances: {} }],
    ["sets a list of plain values whole", { path: ["days"], value: ["tue"] }, { ...doc, days: ["tue"] }],
    [
      "sets a part an older copy lacks",
      { path: ["pocketMoney"], value: { rates: [] } },
      { ...doc, pocketMoney: { rates: [] } },
    ],
  ])("%s", (_, effect, expected) => {
    expect(applyEffect(doc, effect)).toEqual(expected);
  });

  it.each<[string, Effect]>([
    ["through a record that is not there", { path: ["goals", "nope", "title"], value: "x" }],
    ["through a part that is not there", { path: ["pocketMoney", "rates"], value: [] }],
    ["into a list of plain values", { path: ["days", "mon", "x"], value: 1 }],
    ["a record whose id is not its place", { path: ["goals", "g9"], value: { id: "other" } }],
    ["through a plain value", { path: ["finances", "monthlyIncome", "x"], value: 1 }],
    ["deleting what is not there", { path: ["goals", "nope"], delete: true }],
  ])("leaves the document as it is for a path %s", (_, effect) => {
    expect(applyEffect(doc, effect)).toBe(doc);
  });
});

describe("finding what an edit changed", () => {
  it("names only the changed places, records by id, additions by their neighbour", () => {
    const after = {
      ...doc,
      goals: [
        {
          ...doc.goals[0],
          milestones: [
            { id: "m1", done: false },
            { id: "m2", done: true },
          ],
        },
        { id: "g3", title: "New" },
      ],
      finances: { monthlyIncome: 10, note: "x" },
    };
    expect(diffDocuments(doc, after)).toEqual([
      { path: ["goals", "g1", "milestones", "m2", "done"], value: true },
      { path: ["goals", "g3"], value: { id: "g3", title: "New" }, after: "g1" },
      { path: ["goals", "g2"], delete: true, after: "g1" },
      { path: ["finances", "note"], value: "x" },
    ]);
  });

  it("never names the device's own sharing record", () => {
    expect(diffDocuments({ ...doc, sharing: { active: true } }, { ...doc, sharing: { active: false } })).toEqual([]);
  });

  it("gives effects that turn the document before into the one after", () => {
    const after = { ...doc, goals: [{ id: "g0" }, doc.goals[1]], days: ["mon", "fri"] };
    const effects = diffDocuments(doc, after);
    expect(effects.reduce((d, effect) => applyEffect(d, effect), doc)).toEqual(after);
  });
});

describe("the hybrid clock", () => {
  it("stamps in time order, even when the wall clock stands still or goes back", () => {
    let clock = tick({ ms: 0, counter: 0 }, 1000);
    const first = formatStamp(clock, "a");
    clock = tick(clock, 900);
    const second = formatStamp(clock, "a");
    expect(second > first).toBe(true);
    expect(parseStamp(second)).toEqual({ ms: 1000, counter: 1 });
  });

  it("never stamps behind a stamp it has seen from a device whose clock runs ahead", () => {
    const seen = formatStamp({ ms: 5000, counter: 3 }, "b");
    const clock = tick(observe({ ms: 1000, counter: 0 }, seen), 1200);
    expect(formatStamp(clock, "a") > seen).toBe(true);
  });

  it("ignores a stamp that is not one", () => {
    expect(observe({ ms: 1, counter: 0 }, "9999999999999-0000-x; drop table")).toEqual({ ms: 1, counter: 0 });
  });
});

describe("the link's changes", () => {
  const link: LinkState = { ...newLink("h1", "dev"), version: 7 };
  const ids = () => "group-1";

  it("records a stamp and the version seen, and groups the deletes of one edit", () => {
    const recorded = recordEdit(
      link,
      [
        { path: ["chores", "c1"], delete: true },
        { path: ["choreLog", "l1"], delete: true },
      ],
      2000,
      ids,
    );
    expect(recorded.outbox).toEqual([
      { path: ["chores", "c1"], delete: true, at: "0000000002000-0000-dev", seen: 7, group: "group-1" },
      { path: ["choreLog", "l1"], delete: true, at: "0000000002000-0001-dev", seen: 7, group: "group-1" },
    ]);
  });

  it("keeps only the newest unsent change of a place", () => {
    let recorded = recordEdit(link, [{ path: ["shopping", "s1", "done"], value: true }], 1, ids);
    recorded = recordEdit(recorded, [{ path: ["shopping", "s1", "done"], value: false }], 2, ids);
    expect(recorded.outbox.map((change) => (change as { value: unknown }).value)).toEqual([false]);
  });

  it("keeps an unconfirmed edit of ours over another device's, and a record we still edit over its delete", () => {
    const ours = recordEdit(link, [{ path: ["goals", "g1", "title"], value: "Ours" }], 1, ids).outbox;
    const mine = applyEffect(doc, ours[0] as Effect);
    const next = applyRemote(
      mine,
      [
        { path: ["goals", "g1", "title"], value: "Theirs" },
        { path: ["goals", "g1"], delete: true },
        { path: ["goals", "g2", "title"], value: "Theirs too" },
      ],
      ours,
    );
    expect(next.goals.map((goal) => goal.title)).toEqual(["Ours", "Theirs too"]);
  });

  it("puts records added here after those the cloud placed first, as the cloud will", () => {
    const ours = recordEdit(link, [{ path: ["goals", "mine"], value: { id: "mine" }, after: null }], 1, ids).outbox;
    const mine = applyEffect(doc, ours[0] as Effect);
    const next = applyRemote(mine, [{ path: ["goals", "theirs"], value: { id: "theirs" }, after: null }], ours);
    expect(next.goals.map((goal) => goal.id)).toEqual(["mine", "theirs", "g1", "g2"]);
  });
});
