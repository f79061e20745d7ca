import { describe, expect, it } from "vitest";
import type { FamilyState } from "../../app/state/types";
import { countsAtScale, FIRST_DAY, LAST_DAY, largeDocument } from "./largeDocument";

function countsOf(doc: FamilyState) {
  return {
    transactions: doc.finances.transactions.length,
    reminders: doc.reminders.length,
    choreLog: doc.choreLog.length,
    eventsPerFeed: doc.feeds.map((feed) => feed.events.length),
  };
}

describe("largeDocument", () => {
  const full = largeDocument();

  it("gives the same document for the same seed and another for another seed", () => {
    const text = JSON.stringify(full);
    expect(JSON.stringify(largeDocument())).toBe(text);
    expect(JSON.stringify(largeDocument({ seed: 7 }))).not.toBe(text);
  });

  it.each([1, 0.5, 0.001])("has the asked-for counts at scale %s, with the rest of the family unchanged", (scale) => {
    const doc = scale === 1 ? full : largeDocument({ scale });
    const counts = countsAtScale(scale);
    expect(countsOf(doc)).toEqual({ ...counts, eventsPerFeed: Array(5).fill(counts.eventsPerFeed) });
    expect(doc.members).toEqual(full.members);
    expect(doc.chores).toEqual(full.chores);
    expect(doc.finances.transactions.filter((t) => t.recurring)).toHaveLength(14);
  });

  it("has unique ids and references that resolve", () => {
    const ids: string[] = [];
    JSON.stringify(full, (key, value) => {
      if (key === "id") ids.push(value);
      return value;
    });
    expect(new Set(ids).size).toBe(ids.length);

    const members = new Set(full.members.map((m) => m.id));
    const categories = new Set(full.finances.categories.map((c) => c.id));
    const chores = new Set(full.chores.map((c) => c.id));
    const templates = new Map(full.finances.transactions.filter((t) => t.recurring).map((t) => [t.id, t]));
    const unresolved = [
      ...full.finances.transactions.filter(
        (t) =>
          (t.memberId !== undefined && !members.has(t.memberId)) ||
          (t.categoryId !== undefined && !categories.has(t.categoryId)),
      ),
      ...full.reminders.filter((r) => !members.has(r.memberId)),
      ...full.choreLog.filter((entry) => !chores.has(entry.choreId) || !members.has(entry.memberId)),
      ...full.feeds.flatMap((feed) => feed.events.filter((e) => e.feedId !== feed.id)),
    ];
    expect(unresolved).toEqual([]);

    // A posted copy repeats its template on a later day.
    const strayCopies = full.finances.transactions.filter((t) => {
      if (t.recurringFromId === undefined) return false;
      const template = templates.get(t.recurringFromId);
      return !template || template.note !== t.note || template.amount !== t.amount || template.date >= t.date;
    });
    expect(strayCopies).toEqual([]);
  });

  it("logs each chore at most once a day, within the five years", () => {
    const days = full.choreLog.map((entry) => entry.date);
    expect(new Set(full.choreLog.map((entry) => `${entry.choreId} ${entry.date}`)).size).toBe(full.choreLog.length);
    expect([days.at(0), days.at(-1)]).toEqual([FIRST_DAY, LAST_DAY]);
    const transactionDays = full.finances.transactions.map((t) => t.date).sort();
    expect([transactionDays.at(0), transactionDays.at(-1)]).toEqual([FIRST_DAY, LAST_DAY]);
  });
});
