// `make cloud`: the local cloud on http://127.0.0.1:54321 with its database and JWT secret kept under
// .localcloud/, printing the two settings to build the app with; runs until Ctrl-C.

import { join } from "node:path";
import { runnerImport } from "vite";

const here = import.meta.dirname;
// Node 20 cannot run TypeScript; Vite, already a dependency, loads the launcher.
const { module: launcher } = await runnerImport(join(here, "launch.ts"), { configFile: false, logLevel: "error" });

const cloud = await launcher.startLocalCloud({
  port: 54321,
  dataDir: join(here, "..", ".localcloud"),
  log: (line) => console.log(line),
});
console.log(`CLOUD_URL=${cloud.url}`);
console.log(`CLOUD_PUBLIC_KEY=${cloud.publicKey}`);
// The outbox holds sign-in codes, so it opens only with this run's key.
console.log(`Mails sent by the cloud: ${cloud.url}/_dev/mail.html?key=${cloud.devKey}. Stop with Ctrl-C.`);

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    if (stopping) return;
    stopping = true;
    await cloud.stop();
    process.exit(0);
  });
}
