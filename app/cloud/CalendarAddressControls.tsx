import { useEffect, useState } from "preact/hooks";
import { InlineConfirm } from "../kit/InlineConfirm";
import { createCalendarAddress, isCalendarAddressOn, turnOffCalendarAddress } from "./calendarAddress";
import { failureText } from "./failureText";
import { useCloudSession } from "./session";
import type { Household } from "./types";

const TINY = "text-xs font-medium transition disabled:cursor-not-allowed disabled:opacity-50";
const QUIET = `${TINY} text-slate-500 hover:text-slate-800`;

/**
 * "Calendar for phones" in the household box: the creator makes, copies, replaces and turns off the
 * subscription address; every other member sees whether it is on. The address is shown only right after
 * it is made: the cloud keeps no copy of it.
 */
export function CalendarAddressControls({ household }: { household: Household }) {
  const { user } = useCloudSession();
  const [on, setOn] = useState<boolean | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    isCalendarAddressOn(household.id).then(
      (answer) => current && setOn(answer),
      (failure) => current && setLoadError(failureText(failure, "Could not load the calendar address.")),
    );
    return () => {
      current = false;
    };
  }, [household.id]);

  const isCreator = Boolean(user && household.created_by && household.created_by === user.id);
  return (
    <section aria-label="Calendar for phones" class="mt-3 border-t border-slate-200 pt-2">
      <p class="text-xs font-semibold text-slate-700">Calendar for phones</p>
      {loadError ? (
        <p class="mt-1 text-xs text-rose-600">{loadError}</p>
      ) : on === null ? (
        <p class="mt-1 text-xs text-slate-400">Loading...</p>
      ) : isCreator ? (
        <CreatorAddress household={household} on={on} setOn={setOn} />
      ) : (
        <p class="mt-1 text-xs text-slate-600">{on ? "On: the household's creator has the address." : "Off."}</p>
      )}
    </section>
  );
}

type View = "idle" | "renewing" | "turning-off";

function CreatorAddress({ household, on, setOn }: { household: Household; on: boolean; setOn: (on: boolean) => void }) {
  const [address, setAddress] = useState<string | null>(null);
  const [view, setView] = useState<View>("idle");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  const act = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError(null);
    setCopied(false);
    try {
      await work();
      setView("idle");
    } catch (failure) {
      setError(failureText(failure, fallback));
    } finally {
      setBusy(false);
    }
  };
  const create = () =>
    act(async () => {
      setAddress(await createCalendarAddress(household.id));
      setOn(true);
    }, "Could not make the calendar address.");
  const turnOff = () =>
    act(async () => {
      await turnOffCalendarAddress(household.id);
      setAddress(null);
      setOn(false);
    }, "Could not turn the calendar address off.");
  const copy = async () => {
    if (!address) return;
    try {
      await navigator.clipboard.writeText(address);
      setCopied(true);
    } catch {
      setError("Could not copy. Select the address and copy it by hand.");
    }
  };

  if (view === "renewing" || view === "turning-off") {
    const renewing = view === "renewing";
    return (
      <div class="mt-1">
        <InlineConfirm
          question={
            renewing
              ? "Make a new address? Phones subscribed to the current one stop getting updates."
              : "Turn the address off? Phones subscribed to it stop getting updates."
          }
          confirmLabel={renewing ? "Yes, new address" : "Yes, turn off"}
          busyLabel={renewing ? "Making..." : "Turning off..."}
          busy={busy}
          tone={renewing ? "brand" : "danger"}
          error={error}
          onConfirm={() => void (renewing ? create() : turnOff())}
          onCancel={() => setView("idle")}
        />
      </div>
    );
  }

  return (
    <div class="mt-1">
      {!on ? (
        <>
          <p class="text-xs text-slate-600">Subscribe to the family calendar from the calendar app on a phone.</p>
          <button
            type="button"
            disabled={busy}
            onClick={() => void create()}
            class={`${TINY} mt-1 text-brand-700 hover:underline`}
          >
            {busy ? "Making..." : "Create address"}
          </button>
        </>
      ) : (
        <>
          {address ? (
            <>
              <div class="mt-1 flex items-center gap-2">
                <input
                  readOnly
                  aria-label="Calendar address"
                  value={address}
                  onFocus={(event) => event.currentTarget.select()}
                  class="min-w-0 flex-1 rounded border border-slate-200 bg-white px-1.5 py-0.5 text-[11px] text-slate-700"
                />
                <button type="button" onClick={() => void copy()} class={`${TINY} text-brand-700 hover:underline`}>
                  {copied ? "Copied" : "Copy"}
                </button>
              </div>
              <p class="mt-1 text-[11px] leading-snug text-slate-500">
                Add it on a phone as a subscribed calendar (iPhone: Settings, Calendar, Accounts, Add Subscribed
                Calendar; Android: Google Calendar on the web, Other calendars, From URL). Some services refresh only
                every 12–24 hours. Anyone with the address can read the calendar: share it only with family.
              </p>
            </>
          ) : (
            <p class="text-xs text-slate-600">On. Make a new address to see one again.</p>
          )}
          <div class="mt-1 flex gap-3">
            <button type="button" onClick={() => setView("renewing")} class={QUIET}>
              New address
            </button>
            <button type="button" onClick={() => setView("turning-off")} class={QUIET}>
              Turn off
            </button>
          </div>
        </>
      )}
      {error && <p class="mt-1 text-xs text-rose-600">{error}</p>}
    </div>
  );
}
