import { type ChildProcess, spawn } from "node:child_process";
import { createInterface } from "node:readline";

/** A server process started by the launcher, whose output is watched line by line. */
export interface Child {
  process: ChildProcess;
  /** Resolves with the match of the first output line that matches `pattern`. */
  waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpExecArray>;
  /** Sends SIGTERM and waits for the exit, then SIGKILL if it takes longer than a few seconds. */
  stop(): Promise<void>;
}

const KEPT_LINES = 40;

/**
 * Starts `command`. Its output lines go to `echo` (when given) and are kept, the last few, to explain a
 * failed start.
 */
export function startChild(
  name: string,
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  echo?: (line: string) => void,
): Child {
  const child = spawn(command, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  const recent: string[] = [];
  const watchers = new Set<(line: string) => void>();
  let exited: string | undefined;
  const exit = new Promise<void>((resolve) => {
    child.on("exit", (code, signal) => {
      exited = `${name} exited (${signal ?? `code ${code}`})`;
      resolve();
    });
    child.on("error", (error) => {
      exited = `${name} could not start: ${error.message}`;
      resolve();
    });
  });
  for (const stream of [child.stdout, child.stderr]) {
    createInterface({ input: stream }).on("line", (line) => {
      recent.push(line);
      if (recent.length > KEPT_LINES) recent.shift();
      echo?.(line);
      for (const watch of watchers) watch(line);
    });
  }

  return {
    process: child,
    waitForLine(pattern, timeoutMs) {
      return new Promise((resolve, reject) => {
        const fail = (why: string) => {
          watchers.delete(watch);
          clearTimeout(timer);
          reject(new Error(`${why}; its last output:\n${recent.join("\n")}`));
        };
        const watch = (line: string) => {
          const match = pattern.exec(line);
          if (match === null) return;
          watchers.delete(watch);
          clearTimeout(timer);
          resolve(match);
        };
        const timer = setTimeout(() => fail(`${name} did not print ${pattern} within ${timeoutMs} ms`), timeoutMs);
        watchers.add(watch);
        void exit.then(() => {
          if (watchers.has(watch)) fail(exited ?? `${name} exited`);
        });
      });
    },
    async stop() {
      if (exited !== undefined) return;
      child.kill("SIGTERM");
      const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exit;
      clearTimeout(killer);
    },
  };
}
