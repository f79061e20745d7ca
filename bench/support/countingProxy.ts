// A TCP proxy that counts the bytes each device moves to and from the cloud. Device i's browser
// resolves the cloud's host name to 127.0.0.(i + 2) (Chromium's --host-resolver-rules), where this
// proxy listens on the cloud's own port and forwards to the cloud on 127.0.0.1. So the page keeps the
// cloud's URL and Host header, and every byte a device sends or receives on the wire (HTTP headers,
// WebSocket frames, all of it) is counted against the address it arrived at.
import { connect, createServer, type Server, type Socket } from "node:net";

export interface Traffic {
  /** Bytes from the device to the cloud. */
  up: number;
  /** Bytes from the cloud to the device. */
  down: number;
}

export interface CountingProxy {
  /** The address device `index` must reach the cloud at. */
  addressOf(index: number): string;
  /** What device `index` has moved since the proxy started. */
  traffic(index: number): Traffic;
  /** When any byte last passed, in performance.now() milliseconds. */
  lastActivity(): number;
  close(): Promise<void>;
}

export function deviceAddress(index: number): string {
  return `127.0.0.${index + 2}`;
}

export async function startCountingProxy(cloudPort: number, devices: number): Promise<CountingProxy> {
  const traffic: Traffic[] = Array.from({ length: devices }, () => ({ up: 0, down: 0 }));
  const open = new Set<Socket>();
  let last = performance.now();

  const servers: Server[] = traffic.map((counts) =>
    createServer({ noDelay: true }, (device) => {
      const cloud = connect({ host: "127.0.0.1", port: cloudPort, noDelay: true });
      for (const socket of [device, cloud]) {
        open.add(socket);
        socket.on("close", () => open.delete(socket));
        // Either side ending or failing ends the pair, as a direct connection would.
        socket.on("error", () => {
          device.destroy();
          cloud.destroy();
        });
      }
      device.on("data", (chunk: Buffer) => {
        counts.up += chunk.length;
        last = performance.now();
      });
      cloud.on("data", (chunk: Buffer) => {
        counts.down += chunk.length;
        last = performance.now();
      });
      device.pipe(cloud);
      cloud.pipe(device);
    }),
  );
  await Promise.all(
    servers.map(
      (server, index) =>
        new Promise<void>((resolve, reject) => {
          server.once("error", reject);
          server.listen(cloudPort, deviceAddress(index), () => resolve());
        }),
    ),
  );

  return {
    addressOf: deviceAddress,
    traffic: (index) => ({ ...(traffic[index] ?? { up: 0, down: 0 }) }),
    lastActivity: () => last,
    close: async () => {
      for (const socket of open) socket.destroy();
      await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
    },
  };
}
