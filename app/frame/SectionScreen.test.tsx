// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetched } from "../kit/onDemand";
import type { Feature, ScreenProps } from "../kit/screen";
import { defaultFamilyState } from "../state/defaults";
import { SectionScreen } from "./SectionScreen";

const Chores = (_: ScreenProps) => <h1>Chores</h1>;

/** A screen whose code arrives when the test says, or fails to. */
function arriving() {
  const fetches: { resolve: (screen: typeof Chores) => void; reject: (error: Error) => void }[] = [];
  const fetch = vi.fn(
    () =>
      new Promise<typeof Chores>((resolve, reject) => {
        fetches.push({ resolve, reject });
      }),
  );
  const feature: Feature = { id: "chores", label: "Chores", icon: "check", screen: fetched(fetch) };
  return { feature, fetch, fetches };
}

/** Settles what a fetch's answer sets off, and draws the result. */
async function answer(settle: () => void) {
  await act(async () => {
    settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const root = document.createElement("div");
afterEach(() => render(null, root));

async function show(feature: Feature, onShown: (id: string) => void) {
  await act(() =>
    render(
      <SectionScreen
        feature={feature}
        onShown={onShown}
        doc={defaultFamilyState()}
        update={() => {}}
        navigate={() => {}}
      />,
      root,
    ),
  );
}

describe("a section whose screen is fetched", () => {
  it("is drawn once its code arrives, and only then counts as shown", async () => {
    const { feature, fetches } = arriving();
    const onShown = vi.fn();
    await show(feature, onShown);
    expect(root.textContent).toBe("");
    expect(onShown).not.toHaveBeenCalled();

    await answer(() => fetches[0]?.resolve(Chores));
    expect(root.querySelector("h1")?.textContent).toBe("Chores");
    expect(onShown).toHaveBeenCalledExactlyOnceWith("chores");
  });

  it("says so when its code cannot be fetched, and fetches it again on request", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { feature, fetch, fetches } = arriving();
    const onShown = vi.fn();
    await show(feature, onShown);
    await answer(() => fetches[0]?.reject(new Error("offline")));
    expect(root.querySelector("[role=alert]")?.textContent).toContain("Chores could not be loaded.");
    expect(onShown).not.toHaveBeenCalled();

    const retry = [...root.querySelectorAll("button")].find((b) => b.textContent === "Try again");
    await act(() => retry?.click());
    expect(fetch).toHaveBeenCalledTimes(2);
    await answer(() => fetches[1]?.resolve(Chores));
    expect(root.querySelector("h1")?.textContent).toBe("Chores");
    expect(onShown).toHaveBeenCalledExactlyOnceWith("chores");
  });

  it("is fetched once however often it is shown", async () => {
    const { feature, fetch, fetches } = arriving();
    await show(feature, () => {});
    await answer(() => fetches[0]?.resolve(Chores));
    render(null, root);
    await show(feature, () => {});
    expect(root.querySelector("h1")?.textContent).toBe("Chores");
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
