import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { type LocalCloud, startLocalCloud } from "../../localcloud/launch";
import { codeIn, lastMailTo, linkIn } from "../../localcloud/tests/clients";
import { AppHarness } from "./app";

export { newEmail } from "../../localcloud/tests/clients";

const REPO = join(import.meta.dirname, "..", "..");

/** The app built against a local cloud of its own, served from a loopback origin. */
export class CloudAppHarness {
  private constructor(
    readonly cloud: LocalCloud,
    readonly app: AppHarness,
    private readonly distDir: string,
  ) {}

  /**
   * Starts the cloud first: the app is built with its address and key, which are fixed at build
   * time. The build goes to a folder of its own, so the usual build is left alone.
   */
  static async start(): Promise<CloudAppHarness> {
    const cloud = await startLocalCloud();
    const distDir = mkdtempSync(join(tmpdir(), "kinloom-cloud-dist-"));
    try {
      await promisify(execFile)(process.execPath, [join(REPO, "node_modules", "vite", "bin", "vite.js"), "build"], {
        cwd: REPO,
        // Built as it ships: under the test runner NODE_ENV is "test", which would bring in libraries' checks.
        env: {
          ...process.env,
          NODE_ENV: "production",
          CLOUD_URL: cloud.url,
          CLOUD_PUBLIC_KEY: cloud.publicKey,
          KINLOOM_DIST_DIR: distDir,
        },
      });
      return new CloudAppHarness(cloud, await AppHarness.start({ distDir }), distDir);
    } catch (error) {
      await cloud.stop();
      rmSync(distDir, { recursive: true, force: true });
      throw error;
    }
  }

  async stop(): Promise<void> {
    await Promise.all([this.app.stop(), this.cloud.stop()]);
    rmSync(this.distDir, { recursive: true, force: true });
  }

  /** The six-digit code of the latest sign-in mail to `email`. */
  async signInCode(email: string): Promise<string> {
    return codeIn(await lastMailTo(this.cloud, email));
  }

  /** Opens the latest sign-in link to `email` in `page`, as following it from the mail would. */
  async followSignInLink(page: Page, email: string): Promise<void> {
    await page.goto(linkIn(await lastMailTo(this.cloud, email)));
  }
}
