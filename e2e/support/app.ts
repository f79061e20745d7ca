import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./browser";
import { type StaticServer, serveBuiltApp } from "./server";

export const STORAGE_KEY = "kinloom.v1";

/** One browser and one server for a test file; a fresh context (empty storage) per test. */
export class AppHarness {
  private constructor(
    readonly browser: Browser,
    readonly server: StaticServer,
  ) {}

  /** `distDir`: a build of its own (one made with cloud settings, say) instead of the usual one. */
  static async start(options: { distDir?: string } = {}): Promise<AppHarness> {
    const [browser, server] = await Promise.all([launchChromium(), serveBuiltApp(options.distDir)]);
    return new AppHarness(browser, server);
  }

  /**
   * A new device: its own storage, seeded before the page's script runs, and the font
   * service blocked as it is on a machine without a network.
   */
  async open(
    options: {
      storage?: Record<string, string>;
      timezoneId?: string;
      /** 1200 × 800 (the window's size at start) unless given. */
      viewport?: { width: number; height: number };
      /** The system's contrast preference, for the look that answers "more". */
      contrast?: "more" | "no-preference";
      /** "reduce" stops the fade-ins, so colours are measured at rest. */
      reducedMotion?: "reduce" | "no-preference";
    } = {},
  ): Promise<{
    context: BrowserContext;
    page: Page;
  }> {
    const context = await this.browser.newContext({
      timezoneId: options.timezoneId,
      locale: "en-US",
      viewport: options.viewport ?? { width: 1200, height: 800 },
      contrast: options.contrast,
      reducedMotion: options.reducedMotion,
    });
    await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort());
    if (options.storage) {
      // Once per device, not per page: a reload, or the app opened again in the same context, finds its own data.
      await context.addInitScript((entries) => {
        if (localStorage.getItem("kinloom-test-seeded")) return;
        localStorage.setItem("kinloom-test-seeded", "1");
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, options.storage);
    }
    const page = await context.newPage();
    await page.goto(this.server.url);
    return { context, page };
  }

  async stop(): Promise<void> {
    await Promise.all([this.browser.close(), this.server.close()]);
  }
}

/** The stored document, once a change on screen has been saved: the page saves after the next frame. */
export function storedDocument(page: Page): Promise<unknown> {
  return page.evaluate(async (key) => {
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return JSON.parse(localStorage.getItem(key) ?? "null");
  }, STORAGE_KEY);
}

/** Waits for running animations (the section's fade-in moves content by a few pixels) before measuring. */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
}

/**
 * Waits for the first screen, which the program draws once its code is in, after the page's load
 * event: before it, a check that does not wait (is the sidebar shown?) answers for an empty page.
 */
export async function firstScreen(page: Page): Promise<void> {
  await page.getByRole("heading", { level: 1 }).first().waitFor();
}
