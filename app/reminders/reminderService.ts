// The desktop window's reminder service: a setting of this device (not of the family document)
// that turns on a small helper announcing reminders while the window is closed, and the ledger the
// window and the helper share so that each reminder is announced once, by whichever claims it.

import { useEffect, useState } from "preact/hooks";
import type { FamilyState } from "../state/types";
import { type Announcement, dueTime } from "./reminders";

/** A reminder at its due time: moved to another time, it is a new claim. */
export interface Claim {
  key: string;
  due: number;
}

export interface ReminderHost {
  enabled(): Promise<boolean>;
  setEnabled(on: boolean): Promise<void>;
  /** Of the claims, the keys nobody announced before; this window announces those. */
  claim(claims: readonly Claim[]): Promise<string[]>;
}

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

// The host answers /store/ only to the page's own fetches, which carry this header.
const HEADERS = { "Kinloom-Store": "1" };

async function answered(response: Response): Promise<string> {
  const text = await response.text();
  if (!response.ok) throw new Error(text || `The program answered ${response.status}`);
  return text;
}

/** The host's routes, in the desktop window only. */
export function windowReminderHost(fetch: Fetch = (input, init) => globalThis.fetch(input, init)): ReminderHost | null {
  if (typeof location === "undefined" || location.protocol !== "kinloom:") return null;
  return {
    enabled: async () => (await answered(await fetch("/store/reminders/service", { headers: HEADERS }))) === "on",
    setEnabled: async (on) => {
      await answered(
        await fetch("/store/reminders/service", { method: "PUT", headers: HEADERS, body: on ? "on" : "off" }),
      );
    },
    claim: async (claims) => {
      if (claims.length === 0) return [];
      const response = await fetch("/store/reminders/claim", {
        method: "POST",
        headers: { ...HEADERS, "content-type": "application/json" },
        body: JSON.stringify(claims),
      });
      return JSON.parse(await answered(response)) as string[];
    },
  };
}

/** The claim of each announcement made from the document: its reminder at its due time. */
export function claimsOf(doc: FamilyState, announcements: readonly Announcement[]): Claim[] {
  const byId = new Map(doc.reminders.map((r) => [r.id, r]));
  return announcements.map(({ id }) => {
    const datetime = byId.get(id)?.datetime ?? "";
    return { key: `${id}@${datetime}`, due: dueTime({ datetime }) };
  });
}

/**
 * The setting as this page knows it: null until the host has answered; "unavailable" where the host
 * has no reminder service (the Windows program, for now), which reads as off.
 */
const setting = {
  state: null as boolean | "unavailable" | null,
  loading: null as Promise<void> | null,
  listeners: new Set<() => void>(),
  set(state: boolean | "unavailable") {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  },
};

export interface ReminderServiceSetting {
  /** Whether the service is on: null while unknown, and always in a browser. */
  on: boolean | null;
  /** Whether this program has the service, so that the setting can be offered. */
  offered: boolean;
  change(on: boolean): Promise<void>;
}

/** The reminder service's setting, shared by every caller on the page. */
export function useReminderService(host: ReminderHost | null): ReminderServiceSetting {
  const [state, setState] = useState(setting.state);
  useEffect(() => {
    if (!host) return;
    const listener = () => setState(setting.state);
    setting.listeners.add(listener);
    setting.loading ??= host.enabled().then(
      (answer) => setting.set(answer),
      () => setting.set("unavailable"),
    );
    listener();
    return () => setting.listeners.delete(listener);
  }, [host]);
  const change = async (next: boolean) => {
    if (!host) return;
    await host.setEnabled(next);
    setting.set(next);
  };
  if (!host) return { on: null, offered: false, change };
  return { on: state === null ? null : state === true, offered: typeof state === "boolean", change };
}
