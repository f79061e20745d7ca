// What both functions share at the HTTP edge: CORS for browser callers, JSON answers, and errors as
// `{ "error": message }` with a message a person can read where the app shows it.

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "authorization, x-client-info, apikey, content-type",
  "Access-Control-Allow-Methods": "POST, OPTIONS",
};

/** A refusal whose message is meant for the caller. */
export class RequestError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...corsHeaders, "Content-Type": "application/json" },
  });
}

/** Wraps a function's work: answers preflights, refuses other methods and turns failures into JSON errors. */
export function serveFunction(work: (request: Request) => Promise<Response>): (request: Request) => Promise<Response> {
  return async (request) => {
    if (request.method === "OPTIONS") return new Response(null, { status: 204, headers: corsHeaders });
    if (request.method !== "POST") return jsonResponse(405, { error: "Use POST." });
    try {
      return await work(request);
    } catch (error) {
      if (error instanceof RequestError) return jsonResponse(error.status, { error: error.message });
      // Causes stay in the function's log; they may name tables or hosts.
      console.error(error);
      return jsonResponse(500, { error: "Something went wrong on the server. Try again later." });
    }
  };
}

/** The request's JSON body, which must be an object. */
export async function readJsonObject(request: Request): Promise<Record<string, unknown>> {
  let body: unknown;
  try {
    body = await request.json();
  } catch {
    throw new RequestError(400, "The request body must be JSON.");
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw new RequestError(400, "The request body must be a JSON object.");
  }
  return body as Record<string, unknown>;
}

/** A text field of the body, refused with `message` when missing, not text or longer than `maxLength`. */
export function textField(body: Record<string, unknown>, name: string, maxLength: number, message: string): string {
  const value = body[name];
  if (typeof value !== "string" || value.length > maxLength) throw new RequestError(400, message);
  return value;
}

/** A setting from the function's environment; a missing one is the operator's fault, not the caller's. */
export function setting(name: string): string {
  const value = Deno.env.get(name);
  if (!value) throw new Error(`${name} is not set`);
  return value;
}
