// Serves every edge function under supabase/functions/ on one port, at /<name>, running each index.ts
// unchanged: a function calls Deno.serve(handler) when imported, as on the hosted service, and this
// runner keeps that handler instead of opening a port per function.
//
// Start-up talks with the launcher over the standard streams: the runner listens first and prints
// "functions listening on http://127.0.0.1:<port>", then reads one JSON line of environment variables
// (the server's address is only known once it has been told where the functions are), imports the
// functions with that environment in place and prints "functions ready". It exits when its standard
// input closes, so that it never outlives the launcher.

type Handler = (request: Request, info: Deno.ServeHandlerInfo) => Response | Promise<Response>;

const functionsDir = new URL("../supabase/functions/", import.meta.url);
const handlers = new Map<string, Handler>();
let importing: string | undefined;

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" },
  });
}

async function dispatch(request: Request, info: Deno.ServeHandlerInfo): Promise<Response> {
  const name = new URL(request.url).pathname.split("/")[1] ?? "";
  const handler = handlers.get(name);
  if (handler === undefined) {
    return json(handlers.size === 0 ? 503 : 404, { error: `No function named "${name}".` });
  }
  try {
    return await handler(request, info);
  } catch (error) {
    // As on the hosted service: the cause goes to the log, the caller gets a plain failure.
    console.error(`function ${name} failed:`, error);
    return json(500, { error: "The function failed." });
  }
}

function captureServe(...args: unknown[]): Deno.HttpServer {
  const handler = args.find((arg): arg is Handler => typeof arg === "function");
  const options = args[0] as { handler?: Handler } | undefined;
  const chosen = handler ?? options?.handler;
  if (importing === undefined || chosen === undefined) throw new Error("Deno.serve called outside a function's import");
  handlers.set(importing, chosen);
  const finished = new Promise<void>(() => {});
  return {
    finished,
    addr: server.addr,
    ref() {},
    unref() {},
    shutdown: () => Promise.resolve(),
    [Symbol.asyncDispose]: () => Promise.resolve(),
  } as Deno.HttpServer;
}

const stdin = Deno.stdin.readable.getReader();

async function readLine(): Promise<string> {
  const decoder = new TextDecoder();
  let text = "";
  while (!text.includes("\n")) {
    const { done, value } = await stdin.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
  }
  return text.split("\n")[0] ?? "";
}

/** The launcher keeps standard input open while it lives; when it goes, however it went, so do the functions. */
async function exitWithLauncher(): Promise<never> {
  while (!(await stdin.read()).done) {
    // Nothing more is expected on standard input.
  }
  Deno.exit(0);
}

// A failure that escapes a function's handler (a library's timer, say) is logged, and the other requests
// and functions carry on, as they would in the hosted service's separate workers.
globalThis.addEventListener("unhandledrejection", (event) => {
  event.preventDefault();
  console.error("unhandled rejection in a function:", event.reason);
});
globalThis.addEventListener("error", (event) => {
  event.preventDefault();
  console.error("uncaught error in a function:", event.error);
});

const server = Deno.serve(
  {
    hostname: "127.0.0.1",
    port: Number(Deno.env.get("FUNCTIONS_PORT") ?? "0"),
    onListen: ({ port }) => console.log(`functions listening on http://127.0.0.1:${port}`),
  },
  dispatch,
);

const environment: Record<string, string> = JSON.parse(await readLine());
for (const [key, value] of Object.entries(environment)) Deno.env.set(key, value);

Deno.serve = captureServe as typeof Deno.serve;
const names = [...Deno.readDirSync(functionsDir)]
  .filter((entry) => entry.isDirectory && entry.name !== "_shared" && !entry.name.startsWith("."))
  .map((entry) => entry.name)
  .sort();
for (const name of names) {
  importing = name;
  await import(new URL(`${name}/index.ts`, functionsDir).href);
  if (!handlers.has(name)) throw new Error(`function ${name} did not call Deno.serve`);
}
importing = undefined;
console.log(`functions ready: ${names.join(", ")}`);
await exitWithLauncher();
