// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { FamilyState } from "../state/types";
import type { NotificationFacility } from "./notifications";
import type { ReminderHost } from "./reminderService";

const claim = vi.fn<ReminderHost["claim"]>(async (claims) => claims.map((c) => c.key));
const show = vi.fn<NotificationFacility["show"]>();
let permission = "granted";

vi.mock("./reminderService", async (actual) => ({
  ...(await actual<typeof import("./reminderService")>()),
  windowReminderHost: (): ReminderHost => ({ enabled: async () => true, setEnabled: async () => {}, claim }),
  useReminderService: () => ({ on: true }),
}));
vi.mock("./notifications", () => ({
  browserNotifications: (): NotificationFacility => ({
    permission: () => permission,
    request: async () => permission,
    show,
  }),
}));

const { ReminderWatch } = await import("./ReminderWatch");

const due: FamilyState = {
  ...defaultFamilyState(),
  members: [{ id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" }],
  reminders: [
    {
      id: "r1",
      memberId: "ann",
      title: "Piano",
      datetime: new Date(Date.now() - 60_000).toISOString(),
      repeat: "none",
      done: false,
    },
  ],
};

describe("ReminderWatch with the reminder service on", () => {
  const root = document.createElement("div");
  afterEach(() => {
    render(null, root);
    claim.mockClear();
    show.mockClear();
  });

  it.each([
    ["shows what it claims where notices are allowed", "granted", 1],
    // A claim is a promise to announce: the service must still be free to show what this window cannot.
    ["claims nothing where notices are not allowed yet", "default", 0],
    ["claims nothing where notices are denied", "denied", 0],
  ])("%s", async (_, allowed, announced) => {
    permission = allowed;
    await act(async () => {
      render(<ReminderWatch doc={due} />, root);
    });
    await act(async () => {});
    expect(claim).toHaveBeenCalledTimes(announced);
    expect(show).toHaveBeenCalledTimes(announced);
  });
});
