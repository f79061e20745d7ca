import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { createDocumentHolder, saveAtOnce } from "../state/holder";
import type { Reminder } from "../state/types";
import { documentTitle, followDocumentTitle } from "./documentTitle";

const open = { done: false };
const done = { done: true };

describe("documentTitle", () => {
  it.each([
    ["counts only the open reminders", [open, done, open, done, done], "(2) Kinloom"],
    ["is the bare name when all are done", [done, done], "Kinloom"],
    ["is the bare name without reminders", [], "Kinloom"],
  ])("%s", (_case, reminders, expected) => {
    expect(documentTitle(reminders)).toBe(expected);
  });
});

describe("followDocumentTitle", () => {
  it("titles the page from the document as read, then follows changes to its reminders until stopped", () => {
    const reminder = (id: string): Reminder => ({
      id,
      memberId: "",
      title: id,
      datetime: "2030-01-01T09:00:00.000Z",
      repeat: "none",
      done: false,
    });
    const doc = { ...defaultFamilyState(), reminders: [reminder("a"), reminder("b")] };
    const holder = createDocumentHolder({ load: () => doc, save: () => {} }, saveAtOnce);
    const titles: string[] = [];
    const page = {
      set title(title: string) {
        titles.push(title);
      },
    };

    const stop = followDocumentTitle(holder, page);
    expect(titles).toEqual(["(2) Kinloom"]);

    holder.update((d) => ({ ...d, reminders: d.reminders.map((r) => ({ ...r, done: r.id === "a" })) }));
    // A change elsewhere in the document leaves the title alone.
    holder.update((d) => ({ ...d, shopping: [...d.shopping] }));
    expect(titles).toEqual(["(2) Kinloom", "(1) Kinloom"]);

    stop();
    holder.update((d) => ({ ...d, reminders: [] }));
    expect(titles).toEqual(["(2) Kinloom", "(1) Kinloom"]);
  });
});
