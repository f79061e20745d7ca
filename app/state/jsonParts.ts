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
        // Apart, since joining the two would copy the batch's text once more.
        if (i > 0) yield ",";
        yield JSON.stringify(value.slice(i, i + BATCH)).slice(1, -1);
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

/** Bytes per part of a body sent in parts: handing a body to fetch blocks for as long as it is large. */
export const PART_BYTES = 1 << 20;

/**
 * The JSON text of a value as UTF-8, in bodies of at most `partBytes` that each hold whole
 * characters, made in slices of about `sliceMs` with the event loop running between them. Each
 * piece of text is encoded straight into its body, so a large document is copied once on its way
 * out rather than at every step. With them, the text's length in UTF-16 units, as local storage
 * counts it. The value must not change meanwhile: the document is immutable.
 */
export async function jsonInBodies(
  value: unknown,
  partBytes = PART_BYTES,
  sliceMs = 8,
  now: () => number = () => performance.now(),
): Promise<{ bodies: Uint8Array<ArrayBuffer>[]; length: number }> {
  const encoder = new TextEncoder();
  // Room for any one character, which is never split.
  const size = Math.max(partBytes, 4);
  const bodies: Uint8Array<ArrayBuffer>[] = [];
  let body = new Uint8Array(size);
  let used = 0;
  let length = 0;
  let deadline = now() + sliceMs;
  for (const piece of jsonParts(value)) {
    length += piece.length;
    let rest = piece;
    for (;;) {
      const { read, written } = encoder.encodeInto(rest, body.subarray(used));
      used += written;
      if (read === rest.length) break;
      // The body is full, up to a character that would not fit; the rest of the piece starts the next.
      bodies.push(body.subarray(0, used));
      body = new Uint8Array(size);
      used = 0;
      rest = rest.slice(read);
    }
    if (now() > deadline) {
      await yieldToEventLoop();
      deadline = now() + sliceMs;
    }
  }
  bodies.push(body.slice(0, used));
  return { bodies, length };
}
