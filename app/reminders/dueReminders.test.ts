// The table the reminder service's own tests read too: the window and the service announce the
// same reminders with the same words.
import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { Member, Reminder } from "../state/types";
import table from "./dueReminders.cases.json";
import { dueAnnouncements } from "./reminders";

const zone = process.env.TZ ?? "";
// ICU versions differ in the space they put before AM and PM.
const spaced = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe.each(table.cases)("due reminders: $name", ({ now, reminders, due }) => {
  it(`in ${zone}`, () => {
    const doc = {
      ...defaultFamilyState(),
      members: table.members as unknown as Member[],
      reminders: reminders as Reminder[],
    };
    const shown = dueAnnouncements(doc, new Date(now), new Set()).map(({ title, body }) => ({
      title,
      body: spaced(body),
    }));
    expect(shown).toEqual(
      due.map(({ title, body }) => ({ title, body: body[zone as keyof typeof body] ?? `no case for ${zone}` })),
    );
  });
});
