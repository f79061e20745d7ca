// The household's calendar address for phones: the creator makes, replaces or turns off a secret
// subscription address; the cloud keeps only a hash of its token and hands the token over once.

import { NOT_CONFIGURED } from "./auth";
import { type CloudClient, getCloudClient } from "./client";
import { describeCloudError } from "./errors";
import { builtInCloudSettings } from "./settings";

/** The subscription address of a token: the feed function's path, the token as its last segment. */
export function calendarAddressUrl(cloudUrl: string, token: string): string {
  return `${cloudUrl.replace(/\/+$/, "")}/functions/v1/family-calendar/${encodeURIComponent(token)}`;
}

/** The zone the family's weekly times are meant in: this device's. */
export function deviceTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}

export interface CalendarAddressOperations {
  /** Makes a new address (the old one stops working) and returns it. */
  createCalendarAddress(householdId: string): Promise<string>;
  turnOffCalendarAddress(householdId: string): Promise<void>;
  isCalendarAddressOn(householdId: string): Promise<boolean>;
}

export function calendarAddressOn(
  getClient: () => Promise<CloudClient | null>,
  cloudUrl: string,
  timeZone: () => string = deviceTimeZone,
): CalendarAddressOperations {
  async function client(): Promise<CloudClient> {
    const connected = await getClient();
    if (!connected) throw new Error(NOT_CONFIGURED);
    return connected;
  }
  return {
    async createCalendarAddress(householdId) {
      const { data, error } = await (await client()).rpc("create_calendar_address", {
        household: householdId,
        time_zone: timeZone(),
      });
      if (error) throw new Error(describeCloudError("Could not make the calendar address", error));
      if (typeof data !== "string" || data === "") throw new Error("Could not make the calendar address.");
      return calendarAddressUrl(cloudUrl, data);
    },
    async turnOffCalendarAddress(householdId) {
      const { error } = await (await client()).rpc("remove_calendar_address", { household: householdId });
      if (error) throw new Error(describeCloudError("Could not turn the calendar address off", error));
    },
    async isCalendarAddressOn(householdId) {
      const { data, error } = await (await client()).rpc("calendar_address_on", { household: householdId });
      if (error) throw new Error(describeCloudError("Could not tell whether the calendar address is on", error));
      return data === true;
    },
  };
}

export const { createCalendarAddress, turnOffCalendarAddress, isCalendarAddressOn } = calendarAddressOn(
  getCloudClient,
  builtInCloudSettings.url,
);
