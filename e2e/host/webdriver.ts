// A small W3C WebDriver client for driving the real window: an X server of its own, the
// WebKitWebDriver process on a free loopback port, and the few commands the host tests need.

import { type ChildProcess, execFile, execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

/** The key W3C WebDriver uses to carry an element reference. */
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export interface ElementRef {
  [ELEMENT_KEY]: string;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

async function until<T>(what: string, timeoutMs: number, probe: () => Promise<T | undefined>): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill("SIGKILL"), 5_000);
    child.once("exit", () => {
      clearTimeout(force);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

/** A private X server; its display number is chosen by the server itself. */
export class VirtualDisplay {
  private constructor(
    private readonly process: ChildProcess,
    readonly display: string,
  ) {}

  static async start(): Promise<VirtualDisplay> {
    const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const number = await new Promise<string>((resolve, reject) => {
      let text = "";
      const pipe = child.stdio[3];
      if (!pipe) return reject(new Error("Xvfb gave no display pipe"));
      pipe.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes("\n")) resolve(text.trim());
      });
      child.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
      child.once("error", reject);
    });
    return new VirtualDisplay(child, `:${number}`);
  }

  stop(): Promise<void> {
    return stop(this.process);
  }
}

export interface DriverOptions {
  /** The program to drive: a build that allows automation. */
  binary: string;
  args?: string[];
  /** The environment of the driver and so of the program it starts. */
  env: NodeJS.ProcessEnv;
}

/** A WebKitWebDriver process and one session with the program it started. */
export class WebDriverSession {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    private readonly id: string,
  ) {}

  static async start(options: DriverOptions): Promise<WebDriverSession> {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: options.env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    const base = `http://127.0.0.1:${port}`;
    try {
      await until("WebKitWebDriver", 15_000, async () => {
        const status = (await (await fetch(`${base}/status`)).json()) as { value?: { ready?: boolean } };
        return status.value?.ready ? true : undefined;
      });
      const created = await command<{ sessionId: string }>(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: options.binary, args: options.args ?? [] },
          },
        },
      });
      return new WebDriverSession(driver, base, created.sessionId);
    } catch (error) {
      await stop(driver);
      throw error;
    }
  }

  /** The driver's process id; the program it starts is its child. */
  get driverPid(): number {
    return this.driver.pid ?? 0;
  }

  private send<T>(method: "GET" | "POST" | "DELETE", path: string, body?: unknown): Promise<T> {
    return command<T>(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** The first element matching a CSS selector, or an XPath when the selector starts with "/". */
  findElement(selector: string): Promise<ElementRef> {
    const using = selector.startsWith("/") ? "xpath" : "css selector";
    return this.send<ElementRef>("POST", "/element", { using, value: selector });
  }

  /** Like findElement, but waits for the element to appear. */
  waitForElement(selector: string, timeoutMs = 10_000): Promise<ElementRef> {
    return until(selector, timeoutMs, () => this.findElement(selector));
  }

  async click(element: ElementRef): Promise<void> {
    await this.send("POST", `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  async clear(element: ElementRef): Promise<void> {
    await this.send("POST", `/element/${element[ELEMENT_KEY]}/clear`, {});
  }

  async sendKeys(element: ElementRef, text: string): Promise<void> {
    await this.send("POST", `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  /** Runs a function body in the page; its arguments arrive as `arguments[0]`, … */
  executeScript<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.send<T>("POST", "/execute/sync", { script, args });
  }

  /** Like executeScript, but the body may await; its arguments arrive as the array `a`. */
  executeAsyncScript<T>(script: string, args: unknown[] = []): Promise<T> {
    const body = `const done = arguments[arguments.length - 1];
      Promise.resolve((async (...a) => { ${script} })(...Array.from(arguments).slice(0, -1))).then(done, (e) => done({ scriptError: String(e) }));`;
    return this.send<T>("POST", "/execute/async", { script: body, args });
  }

  /** Polls a script until it gives something other than null or undefined. */
  waitForScript<T>(what: string, script: string, args: unknown[] = [], timeoutMs = 10_000): Promise<T> {
    return until(what, timeoutMs, async () => (await this.executeScript<T | null>(script, args)) ?? undefined);
  }

  /** Stores a family document as the page's own and reloads the page onto it. */
  async loadDocument(family: unknown): Promise<void> {
    // The mark of the old page tells the reloaded one apart.
    // The window keeps the document in its data folder, written through the page's own storage path.
    // The page's own waiting change is written first: left waiting, it would be written as the page
    // goes, over the document put here.
    await this.executeScript(
      `window.oldPage = true;
       localStorage.setItem("kinloom.v1", arguments[0]);
       Promise.resolve(window.kinloomFlush?.())
         .then(() =>
           fetch("/store/document?part=0&parts=1", {
             method: "PUT",
             headers: { "Kinloom-Store": "1", "content-type": "application/json" },
             body: new TextEncoder().encode(arguments[0]),
           }),
         )
         .then(() => location.reload());`,
      [JSON.stringify(family)],
    );
    await this.waitForScript(
      "the reloaded page",
      `return window.oldPage ? null : document.querySelector("nav button");`,
      [],
      20_000,
    );
  }

  /** Ends the session, which closes the program, then the driver. */
  async stop(): Promise<void> {
    try {
      await command(this.base, "DELETE", `/session/${this.id}`);
    } finally {
      await stop(this.driver);
    }
  }
}

async function command<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${base}${path}`, {
    method,
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });
  const reply = (await response.json()) as { value: T & { error?: string; message?: string } };
  if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${reply.value.error} ${reply.value.message ?? ""}`);
  return reply.value;
}

/** The program's environment under test: the private display, and a throwaway home for all it keeps. */
export function programEnv(display: VirtualDisplay, home: string, extra: NodeJS.ProcessEnv = {}): NodeJS.ProcessEnv {
  return {
    ...process.env,
    DISPLAY: display.display,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    // Mesa's shader cache is written by web processes that outlive the session's end, racing the clean-up.
    MESA_SHADER_CACHE_DISABLE: "true",
    // GTK's dialogs keep their settings in memory, not in a dconf that needs a session bus.
    GSETTINGS_BACKEND: "memory",
    ...extra,
  };
}

/** Runs xdotool on the display; its standard output, trimmed. */
export async function xdotool(display: VirtualDisplay, ...args: string[]): Promise<string> {
  const { stdout } = await run("xdotool", args, { env: { ...process.env, DISPLAY: display.display } });
  return stdout.trim();
}

/** The id of the visible window whose title matches, once there is one. */
export function waitForWindow(display: VirtualDisplay, title: string, timeoutMs = 15_000): Promise<string> {
  return until(`a window named ${title}`, timeoutMs, async () => {
    const found = await xdotool(display, "search", "--onlyvisible", "--name", title).catch(() => "");
    return found.split("\n")[0] || undefined;
  });
}

/** Waits until no visible window's title matches. */
export function waitForNoWindow(display: VirtualDisplay, title: string, timeoutMs = 15_000): Promise<true> {
  return until(`no window named ${title}`, timeoutMs, async () => {
    const found = await xdotool(display, "search", "--onlyvisible", "--name", title).catch(() => "");
    return found === "" ? true : undefined;
  });
}

/** Polls a probe until it gives something other than undefined. */
export function waitFor<T>(what: string, probe: () => Promise<T | undefined>, timeoutMs = 15_000): Promise<T> {
  return until(what, timeoutMs, probe);
}

/** The program the driver started: the driver's child. */
export function programPid(session: WebDriverSession): number {
  const out = execFileSync("ps", ["-o", "pid=", "--ppid", String(session.driverPid)], { encoding: "utf8" });
  const pid = Number(out.trim().split("\n")[0]);
  if (!pid) throw new Error("the program is not running");
  return pid;
}

export function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function untilTrue(what: string, probe: () => boolean, timeoutMs = 30_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!probe()) {
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

/** The session's end after the program is gone: the driver is stopped, the failed close ignored. */
export async function abandon(session: WebDriverSession): Promise<void> {
  await session.stop().catch(() => {});
}
