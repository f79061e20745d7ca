import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

export interface IcsAnswer {
  status: number;
  body: string;
  /** Holds the answer back, to test what happens while a download is under way. */
  delayMs?: number;
}

/**
 * A calendar host on an ephemeral loopback port. Every answer allows any origin, as a public feed
 * must for the page to read it; tests change `routes` to make a feed change between downloads.
 */
export interface IcsServer {
  /** The address of a path on this server, e.g. url("/school.ics"). */
  url(path: string): string;
  routes: Map<string, IcsAnswer>;
  /** Paths requested so far, in order. */
  requests: string[];
  close(): Promise<void>;
}

export async function startIcsServer(): Promise<IcsServer> {
  const routes = new Map<string, IcsAnswer>();
  const requests: string[] = [];
  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://x").pathname;
    requests.push(path);
    const answer = routes.get(path) ?? { status: 404, body: "" };
    if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    response.writeHead(answer.status, {
      "access-control-allow-origin": "*",
      "content-type": "text/calendar; charset=utf-8",
    });
    response.end(answer.body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: (path) => `http://127.0.0.1:${port}${path}`,
    routes,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
