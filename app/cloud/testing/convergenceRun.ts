// A seeded, randomised run of the real household synchronisers on several devices over a fake
// cloud that delays, doubles and drops live deliveries and takes devices offline, with restarts.
// Used by the test (a fixed set of seeds) and by the long run in bench/. Needs vitest's fake timers.
import { vi } from "vitest";
import { defaultFamilyState } from "../../state/defaults";
import { sameContent } from "../../state/jsonEqual";
import type { FamilyState, Goal, Milestone, ShoppingItem } from "../../state/types";
import type { HouseholdSync } from "../householdSync";
import type { Household } from "../types";
import { FakeChangeStore } from "./fakeChangeCloud";
import { FakeDevice, seededRandom } from "./fakeCloud";

export interface ConvergenceOptions {
  devices: number;
  edits: number;
}

export interface ConvergenceResult {
  seed: number;
  /** Fake milliseconds from the last edit until every device held the cloud's copy; null if never. */
  settleMs: number | null;
  /** Edits whose effect is missing at the end, with no later edit of the same field or delete to explain it. */
  lost: string[];
  /** Edits that a later edit from another device replaced, as their devices were told. */
  told: number;
}

const household: Household = { id: "h1", name: "Test family", invite_code: "ABC234" };
const SETTLE_LIMIT_MS = 180_000;

/** What every device starts from: one goal to hang milestones on. */
function startingDocument(): FamilyState {
  const goal: Goal = {
    id: "goal",
    memberId: "m1",
    category: "personal",
    title: "Garden",
    description: "",
    targetDate: "2027-06-01",
    progress: 0,
    milestones: [],
  };
  return { ...defaultFamilyState(), goals: [goal], sharing: { active: true } };
}

/** The edits made, to tell at the end whether any was lost. */
class EditLog {
  readonly added = new Set<string>();
  readonly deleted = new Set<string>();
  /** Per field: every value written to it, in the order the edits were made. */
  readonly fields = new Map<string, string[]>();

  wrote(field: string, value: string): void {
    this.fields.set(field, [...(this.fields.get(field) ?? []), value]);
  }

  lostIn(doc: FamilyState): string[] {
    const present = new Map<string, Record<string, unknown>>();
    for (const item of doc.shopping) present.set(`item ${item.id}`, { ...item });
    for (const milestone of doc.goals[0]?.milestones ?? []) present.set(`milestone ${milestone.id}`, { ...milestone });
    const lost: string[] = [];
    for (const record of this.added) {
      if (!present.has(record) && !this.deleted.has(record)) lost.push(`${record} is missing, never deleted`);
    }
    for (const [field, written] of this.fields) {
      const value = field === "income" ? String(doc.finances.monthlyIncome) : fieldOf(present, field);
      if (value === undefined) continue;
      // A record deleted on one device and edited on another comes back as the editing device
      // had it, older values of its other fields included: the delete replaced the newer ones.
      const resurrected = this.deleted.has(field.slice(0, field.lastIndexOf(".")));
      const latest = written.at(-1);
      if (!written.includes(value)) lost.push(`${field} holds ${value}, which no edit wrote`);
      else if (value !== latest && !resurrected) lost.push(`${field} holds ${value}, not the later ${latest}`);
    }
    return lost;
  }
}

function fieldOf(present: Map<string, Record<string, unknown>>, field: string): string | undefined {
  const at = field.lastIndexOf(".");
  const value = present.get(field.slice(0, at))?.[field.slice(at + 1)];
  return value === undefined ? undefined : String(value);
}

export async function runConvergence(seed: number, options: ConvergenceOptions): Promise<ConvergenceResult> {
  const random = seededRandom(seed);
  const chance = (p: number) => random() < p;
  const pick = <T>(list: readonly T[]): T | undefined => list[Math.floor(random() * list.length)];
  const store = new FakeChangeStore({
    latency: () => 5 + random() * 250,
    drop: () => chance(0.1),
    duplicate: () => chance(0.1),
  });
  const log = new EditLog();
  let counter = 0;
  const fresh = (prefix: string) => `${prefix}${++counter}`;

  const devices = [new FakeDevice("d0", store, startingDocument(), { household })];
  await vi.advanceTimersByTimeAsync(2000);
  for (let i = 1; i < options.devices; i++) {
    devices.push(new FakeDevice(`d${i}`, store, startingDocument(), { household }));
  }
  await vi.advanceTimersByTimeAsync(2000);

  const edits: ((device: FakeDevice) => void)[] = [
    (device) => {
      const item: ShoppingItem = {
        id: fresh(`${device.name}-i`),
        name: fresh("name "),
        category: "other",
        purchased: false,
        addedAt: "2026-12-15T00:00:00.000Z",
      };
      log.added.add(`item ${item.id}`);
      log.wrote(`item ${item.id}.name`, item.name);
      log.wrote(`item ${item.id}.purchased`, "false");
      device.edit((d) => ({ ...d, shopping: [item, ...d.shopping] }));
    },
    (device) => {
      const item = pick(device.doc.shopping);
      if (!item) return;
      const name = fresh("renamed ");
      log.wrote(`item ${item.id}.name`, name);
      device.edit((d) => ({ ...d, shopping: d.shopping.map((i) => (i.id === item.id ? { ...i, name } : i)) }));
    },
    (device) => {
      const item = pick(device.doc.shopping);
      if (!item) return;
      log.wrote(`item ${item.id}.purchased`, String(!item.purchased));
      device.edit((d) => ({
        ...d,
        shopping: d.shopping.map((i) => (i.id === item.id ? { ...i, purchased: !item.purchased } : i)),
      }));
    },
    (device) => {
      const item = pick(device.doc.shopping);
      if (!item) return;
      log.deleted.add(`item ${item.id}`);
      device.edit((d) => ({ ...d, shopping: d.shopping.filter((i) => i.id !== item.id) }));
    },
    (device) => {
      const income = 1000 + ++counter;
      log.wrote("income", String(income));
      device.edit((d) => ({ ...d, finances: { ...d.finances, monthlyIncome: income } }));
    },
    (device) => {
      const milestone: Milestone = { id: fresh(`${device.name}-m`), title: fresh("step "), done: false };
      log.added.add(`milestone ${milestone.id}`);
      log.wrote(`milestone ${milestone.id}.title`, milestone.title);
      device.edit((d) => withMilestones(d, (list) => [...list, milestone]));
    },
    (device) => {
      const milestone = pick(device.doc.goals[0]?.milestones ?? []);
      if (!milestone) return;
      const title = fresh("retitled ");
      log.wrote(`milestone ${milestone.id}.title`, title);
      device.edit((d) => withMilestones(d, (list) => list.map((m) => (m.id === milestone.id ? { ...m, title } : m))));
    },
  ];

  for (let i = 0; i < options.edits; i++) {
    const device = pick(devices) as FakeDevice;
    (pick(edits) as (device: FakeDevice) => void)(device);
    if (chance(0.05)) device.restart();
    if (chance(0.08) && store.isOnline(device.name)) {
      store.setOnline(device.name, false);
      setTimeout(() => store.setOnline(device.name, true), 1000 + random() * 7000);
    }
    await vi.advanceTimersByTimeAsync(random() * 1500);
  }

  // Every device comes back; the run has settled once each holds the cloud's copy.
  for (const device of devices) store.setOnline(device.name, true);
  let settleMs: number | null = null;
  for (let waited = 0; waited <= SETTLE_LIMIT_MS; waited += 50) {
    const stored = store.stored?.state;
    if (stored && devices.every((device) => sameContent(device.doc, stored))) {
      settleMs = waited;
      break;
    }
    await vi.advanceTimersByTimeAsync(50);
  }
  const told = devices.reduce((sum, device) => sum + (device.sync as HouseholdSync).view.replaced.length, 0);
  for (const device of devices) device.sync.dispose();
  const final = store.stored?.state;
  return { seed, settleMs, lost: final ? log.lostIn(final) : ["the cloud holds no copy"], told };
}

function withMilestones(doc: FamilyState, change: (list: readonly Milestone[]) => Milestone[]): FamilyState {
  return {
    ...doc,
    goals: doc.goals.map((g) => (g.id === "goal" ? { ...g, milestones: change(g.milestones ?? []) } : g)),
  };
}
