// A private session bus whose only service is the fake desktop notification service.

import { type ChildProcess, spawn } from "node:child_process";
import { resolve } from "node:path";
import { createInterface } from "node:readline";

const fakeService = resolve(import.meta.dirname, "fake_notifications.py");

export interface Shown {
  id: number;
  summary: string;
  body: string;
  actions: string[];
}

export class NotificationBus {
  readonly shown: Shown[] = [];

  private constructor(
    private readonly process: ChildProcess,
    readonly address: string,
  ) {}

  static start(): Promise<NotificationBus> {
    const child = spawn("dbus-run-session", ["--", "/usr/bin/python3", fakeService], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    return new Promise((done, fail) => {
      let bus: NotificationBus | undefined;
      child.once("error", fail);
      child.once("exit", (code) => bus ?? fail(new Error(`the fake notification service exited with ${code}`)));
      if (!child.stdout) return fail(new Error("no output from the fake notification service"));
      createInterface({ input: child.stdout }).on("line", (line) => {
        const [word, ...rest] = line.split(" ");
        if (word === "ready") {
          bus = new NotificationBus(child, rest.join(" "));
          done(bus);
        } else if (word === "notification") {
          bus?.shown.push(JSON.parse(rest.join(" ")) as Shown);
        }
      });
    });
  }

  /** As if the user clicked the notification's action. */
  invoke(id: number, action: string): void {
    this.process.stdin?.write(`invoke ${id} ${action}\n`);
  }

  /** Closing its input ends the service, and with it the bus. */
  stop(): Promise<void> {
    if (this.process.exitCode !== null) return Promise.resolve();
    return new Promise((done) => {
      this.process.once("exit", () => done());
      this.process.stdin?.end();
    });
  }
}
