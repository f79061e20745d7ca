import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { sectionCounts } from "../data/familyData";
import { defaultFamilyState } from "./defaults";
import { DOCUMENT_FIELDS, type Field } from "./shape";
import { readDocument } from "./store";

// Written by the version before the schema: the stored format must not change by a byte. The files
// are formatted for reading; their compact JSON, key order included, is what was written.
const fixture = (name: string) => readFileSync(new URL(`fixtures/${name}`, import.meta.url), "utf8");
const written = (name: string) => JSON.stringify(JSON.parse(fixture(name)));
const withoutIds = (text: string) => text.replace(/"id":"[^"]*"/g, '"id":"*"');

describe("the document's schema", () => {
  it("saves a fresh document as before", () => {
    expect(withoutIds(JSON.stringify(defaultFamilyState()))).toBe(written("default.saved.json"));
  });

  it("reads another writer's document into the same text and sets aside the same parts", () => {
    const { doc, setAside, changed } = readDocument(JSON.parse(fixture("otherWriter.json")));
    const categories = doc.finances.categories.map((c) => ({ ...c, id: "*" }));
    const text = JSON.stringify({ ...doc, finances: { ...doc.finances, categories } });
    expect(text).toBe(written("otherWriter.repaired.json"));
    const before = JSON.parse(fixture("otherWriter.setAside.json")) as { setAside: string[] };
    expect([...setAside].sort()).toEqual([...before.setAside].sort());
    expect(changed).toBe(true);
  });

  it("counts every section of an import, nested lists included", () => {
    const { doc } = readDocument(JSON.parse(fixture("otherWriter.json")));
    expect(sectionCounts(doc)).toEqual(
      [
        ["Members", 2],
        ["Schedule activities", 0],
        ["Budget categories", 5],
        ["Transactions", 2],
        ["Goals", 1],
        ["Subjects", 1],
        ["Homework", 0],
        ["Grades", 0],
        ["Books", 0],
        ["Reminders", 0],
        ["Chores", 1],
        ["Chore log entries", 0],
        ["Pocket money entries", 1],
        ["Shopping items", 1],
        ["Calendar feeds", 2],
        ["Feed events", 1],
      ].map(([label, count]) => ({ label, count })),
    );
    expect(sectionCounts(defaultFamilyState()).find((c) => c.label === "Pocket money entries")?.count).toBe(0);
  });

  it("gives every list of records a text id, which edits and merges find records by", () => {
    const lists: string[] = [];
    const walk = (fields: readonly Field[], at: string) => {
      for (const field of fields) {
        if (field.kind === "record") walk(field.fields, `${at}${field.key}.`);
        if (field.kind !== "records") continue;
        lists.push(`${at}${field.key}`);
        expect(field.fields.find((f) => f.key === "id")).toMatchObject({ kind: "text", optional: false });
        walk(field.fields, `${at}${field.key}[].`);
      }
    };
    walk(DOCUMENT_FIELDS, "");
    expect(lists).toContain("feeds[].events");
    expect(lists).toContain("goals[].milestones");
  });
});
