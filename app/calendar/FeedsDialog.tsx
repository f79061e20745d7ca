import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Field, FieldRow, InputField } from "../kit/Field";
import { Modal } from "../kit/Modal";
import { RowText } from "../kit/RowText";
import type { Update } from "../state/holder";
import type { CalendarFeed, FamilyState } from "../state/types";
import {
  addFeed,
  DEFAULT_FEED_COLOR,
  downloadFeedEvents,
  type FeedIo,
  importFailureText,
  importFeed,
  refreshFeed,
  removeFeed,
} from "./feeds";
import { fetchFeedText } from "./feedTransport";

interface Props {
  open: boolean;
  onClose: () => void;
  doc: FamilyState;
  update: Update;
}

const NETWORK: FeedIo = { fetchText: (url) => fetchFeedText(url), now: () => new Date() };

/**
 * Adds, refreshes and removes feeds. The caller keeps this mounted while its section is shown, so
 * the typed fields and the error survive closing and reopening. Downloads finish into function
 * updates of the latest document, so a late result never undoes edits made in the meantime.
 */
export function FeedsDialog({ open, onClose, doc, update }: Props) {
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [color, setColor] = useState(DEFAULT_FEED_COLOR);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const add = async () => {
    setError(null);
    setBusy(true);
    try {
      const feed = await importFeed({ url, name, color }, NETWORK);
      update((d) => addFeed(d, feed));
      setUrl("");
      setName("");
    } catch (failure) {
      setError(importFailureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const refresh = async (feed: CalendarFeed) => {
    try {
      const { events, fetchedAt } = await downloadFeedEvents(feed, NETWORK);
      update((d) => refreshFeed(d, feed.id, events, fetchedAt));
    } catch (failure) {
      // A failed refresh keeps the stored events; the user is not interrupted.
      console.warn("Kinloom: feed refresh failed", failure);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title="Calendar feeds (iCal)">
      <p class="mb-4 text-sm text-slate-500">
        Paste a public iCal URL (school, sports, Google Calendar private feed). Events appear on the month grid.
      </p>
      <InputField
        label="Feed URL"
        inputMode="url"
        value={url}
        placeholder="https://example.com/calendar.ics"
        onInput={setUrl}
      />
      <FieldRow>
        <InputField label="Display name" value={name} placeholder='e.g. "School calendar"' onInput={setName} />
        <Field label="Color">
          <input
            class="block h-[42px] w-full cursor-pointer rounded-xl border border-slate-200 bg-white p-1"
            type="color"
            value={color}
            onInput={(e) => setColor(e.currentTarget.value)}
          />
        </Field>
      </FieldRow>
      <Button disabled={url.trim() === "" || busy} onClick={add}>
        {busy ? "Importing..." : "Add feed"}
      </Button>
      {error && (
        <p role="alert" class="mt-2 text-sm text-rose-600">
          {error}
        </p>
      )}

      {doc.feeds.length > 0 && (
        <section aria-labelledby="active-feeds" class="mt-5">
          <h3 id="active-feeds" class="mb-2 text-xs font-semibold tracking-wide text-slate-500 uppercase">
            Active feeds
          </h3>
          <ul class="space-y-2">
            {doc.feeds.map((feed) => (
              <li key={feed.id} class="flex items-center gap-3 rounded-xl border border-slate-200 p-3">
                <span class="size-3 shrink-0 rounded-full" style={{ backgroundColor: feed.color }} />
                <RowText name={feed.name} nameClass="truncate text-sm font-semibold text-slate-800">
                  <p class="truncate text-xs text-slate-500">
                    {feed.events.length} events - {feed.url}
                  </p>
                </RowText>
                <button
                  type="button"
                  class="shrink-0 rounded-lg border border-slate-200 px-2.5 py-1 text-xs font-medium text-slate-700 transition hover:bg-slate-50"
                  onClick={() => refresh(feed)}
                >
                  Refresh
                </button>
                <button
                  type="button"
                  class="shrink-0 rounded-lg bg-rose-50 px-2.5 py-1 text-xs font-medium text-rose-700 transition hover:bg-rose-100"
                  onClick={() => update((d) => removeFeed(d, feed.id))}
                >
                  Remove
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </Modal>
  );
}
