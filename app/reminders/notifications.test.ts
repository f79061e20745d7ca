import { describe, expect, it } from "vitest";
import { announce, type NotificationFacility, requestPermission } from "./notifications";
import type { Announcement } from "./reminders";

function fakeFacility(permission: string, fail = false) {
  const shown: [string, string][] = [];
  const facility: NotificationFacility = {
    permission: () => permission,
    request: () => (fail ? Promise.reject(new Error("blocked")) : Promise.resolve("granted")),
    show: (title, body) => {
      if (fail) throw new Error("no notification service");
      shown.push([title, body]);
    },
  };
  return { facility, shown };
}

const DUE: Announcement[] = [
  { id: "a", title: "Bill", body: "Ann • Mar 12, 10:00 AM" },
  { id: "b", title: "Gran", body: "Family • Mar 12, 10:01 AM" },
];

describe("announce", () => {
  it("shows each due reminder when permission is granted and notes it as announced", () => {
    const { facility, shown } = fakeFacility("granted");
    const announced = new Set<string>();
    announce(DUE, announced, facility);
    expect(shown).toEqual([
      ["Bill", "Ann • Mar 12, 10:00 AM"],
      ["Gran", "Family • Mar 12, 10:01 AM"],
    ]);
    expect([...announced]).toEqual(["a", "b"]);
  });

  it.each([
    ["permission denied", fakeFacility("denied")],
    ["permission not asked yet", fakeFacility("default")],
    ["no notification facility", { facility: null, shown: [] }],
    ["showing fails", fakeFacility("granted", true)],
  ])("with %s, shows nothing yet still notes every reminder", (_, { facility, shown }) => {
    const announced = new Set<string>(["earlier"]);
    expect(() => announce(DUE, announced, facility)).not.toThrow();
    expect(shown).toEqual([]);
    expect([...announced]).toEqual(["earlier", "a", "b"]);
  });
});

describe("requestPermission", () => {
  it("answers with the platform's answer, or null without a facility or when the request fails", async () => {
    expect(await requestPermission(fakeFacility("default").facility)).toBe("granted");
    expect(await requestPermission(fakeFacility("default", true).facility)).toBeNull();
    expect(await requestPermission(null)).toBeNull();
  });
});
