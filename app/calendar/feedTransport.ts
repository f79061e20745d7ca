// How the page gets a feed's text: in the program's own window through the host, elsewhere by fetch.

/**
 * Inside the program's own window most calendar servers would be refused for want of CORS
 * headers, so the host downloads the feed and answers with the remote status and body. A failure
 * of the host's download comes back marked, its message as the body.
 */
const hostFeedFetch = (async (input: RequestInfo | URL): Promise<Response> => {
  const response = await fetch(`/feed?url=${encodeURIComponent(String(input))}`, {
    headers: { "Kinloom-Feed": "1" },
  });
  if (response.headers.has("Kinloom-Feed-Error")) throw new Error(await response.text());
  return response;
}) as typeof fetch;

function defaultFetcher(): typeof fetch {
  return globalThis.location?.protocol === "kinloom:" ? hostFeedFetch : fetch;
}

/**
 * The feed's body as UTF-8 text, by a plain GET with no headers of our own. A status outside
 * 200-299 fails with "Feed responded with {status}"; a transport failure keeps the platform's message.
 */
export async function fetchFeedText(url: string, fetcher: typeof fetch = defaultFetcher()): Promise<string> {
  const response = await fetcher(url);
  if (!response.ok) throw new Error(`Feed responded with ${response.status}`);
  return response.text();
}
