// @vitest-environment happy-dom
import { h, render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { useRevealed } from "./useRevealed";

function List({ items }: { items: readonly number[] }) {
  const revealed = useRevealed(items.length);
  return h(
    "ul",
    null,
    items.slice(0, revealed).map((n) => h("li", { key: n }, String(n))),
  );
}

const root = document.createElement("div");
const shown = () => [...root.querySelectorAll("li")].map((li) => Number(li.textContent));
const range = (n: number) => Array.from({ length: n }, (_, i) => i);

afterEach(() => render(null, root));

describe("long lists drawn a part at a time", () => {
  it("draws a short list whole at once", () => {
    act(() => render(h(List, { items: range(12) }), root));
    expect(shown()).toEqual(range(12));
  });

  it("starts a long list with its first rows and ends with every row, in order", async () => {
    // Outside act, which would run every effect before returning: this is the first frame.
    render(h(List, { items: range(500) }), root);
    const first = shown();
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(500);
    expect(first).toEqual(range(first.length));
    for (let frame = 0; frame < 50 && shown().length < 500; frame++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    }
    expect(shown()).toEqual(range(500));
  });

  it("draws rows added to a list it has finished", async () => {
    act(() => render(h(List, { items: range(100) }), root));
    for (let frame = 0; frame < 50 && shown().length < 100; frame++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    }
    act(() => render(h(List, { items: range(300) }), root));
    for (let frame = 0; frame < 50 && shown().length < 300; frame++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    }
    expect(shown()).toEqual(range(300));
  });
});
