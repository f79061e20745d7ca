import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageOrigin, sendSignInLink, signOut, verifySignInCode } from "./auth";
import { type CloudClient, getCloudClient } from "./client";

vi.mock("./client", () => ({ getCloudClient: vi.fn() }));

const auth = {
  signInWithOtp: vi.fn(),
  verifyOtp: vi.fn(),
  signOut: vi.fn(),
};

beforeEach(() => {
  vi.stubGlobal("window", { location: { protocol: "kinloom:", host: "localhost", origin: "null" } });
  vi.mocked(getCloudClient).mockResolvedValue({ auth } as unknown as CloudClient);
  for (const call of Object.values(auth)) call.mockReset().mockResolvedValue({ data: {}, error: null });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("pageOrigin", () => {
  it.each([
    [{ protocol: "kinloom:", host: "localhost" }, "kinloom://localhost"],
    [{ protocol: "http:", host: "127.0.0.1:5173" }, "http://127.0.0.1:5173"],
  ])("of %o is %s", (location, origin) => {
    expect(pageOrigin(location)).toBe(origin);
  });
});

describe("sendSignInLink", () => {
  it("sends the address exactly as typed, leading back to the page's origin", async () => {
    await sendSignInLink("  ann@example.com");
    expect(auth.signInWithOtp).toHaveBeenCalledWith({
      email: "  ann@example.com",
      options: { emailRedirectTo: "kinloom://localhost" },
    });
  });

  it("fails with the service's error", async () => {
    auth.signInWithOtp.mockResolvedValue({ data: {}, error: new Error("Email rate limit exceeded") });
    await expect(sendSignInLink("ann@example.com")).rejects.toThrow("Email rate limit exceeded");
  });

  it("fails with the not-configured text without a connection", async () => {
    vi.mocked(getCloudClient).mockResolvedValue(null);
    await expect(sendSignInLink("ann@example.com")).rejects.toThrow("Supabase not configured");
    await expect(verifySignInCode("ann@example.com", "123456")).rejects.toThrow("Supabase not configured");
  });
});

describe("verifySignInCode", () => {
  it("signs in with the e-mail's code", async () => {
    await verifySignInCode("ann@example.com", " 123456 ");
    expect(auth.verifyOtp).toHaveBeenCalledWith({ email: "ann@example.com", token: "123456", type: "email" });
  });

  it("fails with the service's message", async () => {
    auth.verifyOtp.mockResolvedValue({ data: {}, error: new Error("Token has expired or is invalid") });
    await expect(verifySignInCode("ann@example.com", "000000")).rejects.toThrow("Token has expired or is invalid");
  });
});

describe("signOut", () => {
  it("never fails", async () => {
    auth.signOut.mockRejectedValue(new Error("Failed to fetch"));
    await expect(signOut()).resolves.toBeUndefined();
    vi.mocked(getCloudClient).mockResolvedValue(null);
    await expect(signOut()).resolves.toBeUndefined();
  });
});
