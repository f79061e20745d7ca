/**
 * JSON text of a value in pieces, so that a large document can be written out across several
 * short tasks instead of one long one. Joined, the pieces equal `JSON.stringify(value)`.
 */

/** Lists at least this long are written in batches of elements rather than one element at a time. */
const BATCH = 256;

function isSkipped(value: unknown): boolean {
  return value === undefined || typeof value === "function" || typeof value === "symbol";
}

export function* jsonParts(value: unknown): Generator<string, void, undefined> {
  if (typeof value !== "object" || value === null || typeof (value as { toJSON?: unknown }).toJSON === "function") {
    // undefined has no JSON form; inside a list it is written as null, as JSON.stringify does.
    yield JSON.stringify(value) ?? "null";
    return;
  }
  if (Array.isArray(value)) {
    yield "[";
    if (value.length >= BATCH) {
      for (let i = 0; i < value.length; i += BATCH) {
        const batch = JSON.stringify(value.slice(i, i + BATCH));
        yield (i > 0 ? "," : "") + batch.slice(1, -1);
      }
    } else {
      for (let i = 0; i < value.length; i++) {
        if (i > 0) yield ",";
        yield* jsonParts(value[i]);
      }
    }
    yield "]";
    return;
  }
  yield "{";
  let first = true;
  for (const [key, field] of Object.entries(value)) {
    if (isSkipped(field)) continue;
    yield `${first ? "" : ","}${JSON.stringify(key)}:`;
    first = false;
    yield* jsonParts(field);
  }
  yield "}";
}

/** Lets the event loop run input and paint, faster than a zero timeout. */
export function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

/**
 * The JSON pieces of a value, made in slices of about `sliceMs` with the event loop running
 * between them. The value must not change meanwhile: the document is immutable, so it does not.
 */
export async function jsonInSlices(
  value: unknown,
  sliceMs = 8,
  now: () => number = () => performance.now(),
): Promise<string[]> {
  const parts: string[] = [];
  let deadline = now() + sliceMs;
  for (const part of jsonParts(value)) {
    parts.push(part);
    if (now() > deadline) {
      await yieldToEventLoop();
      deadline = now() + sliceMs;
    }
  }
  return parts;
}

/** Bytes per part of a body sent in parts: handing a body to fetch blocks for as long as it is large. */
export const PART_BYTES = 1 << 20;

/**
 * The pieces as UTF-8, in buffers of about `partBytes` (one piece is never split), encoded in
 * slices like `jsonInSlices`.
 */
export async function utf8InSlices(
  parts: readonly string[],
  partBytes = PART_BYTES,
  sliceMs = 8,
  now: () => number = () => performance.now(),
): Promise<Uint8Array<ArrayBuffer>[]> {
  const encoder = new TextEncoder();
  const out: Uint8Array<ArrayBuffer>[] = [];
  let pending: Uint8Array[] = [];
  let size = 0;
  const close = () => {
    const buffer = new Uint8Array(size);
    let at = 0;
    for (const chunk of pending) {
      buffer.set(chunk, at);
      at += chunk.length;
    }
    out.push(buffer);
    pending = [];
    size = 0;
  };
  let deadline = now() + sliceMs;
  for (const part of parts) {
    const chunk = encoder.encode(part);
    pending.push(chunk);
    size += chunk.length;
    if (size >= partBytes) close();
    if (now() > deadline) {
      await yieldToEventLoop();
      deadline = now() + sliceMs;
    }
  }
  if (size > 0 || out.length === 0) close();
  return out;
}
