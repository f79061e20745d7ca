import { describe, expect, it } from "vitest";
import { markdownTable, replaceSection } from "./resultsFile";

const MINE = "## Store at scale";
const THEIRS = "## Host cold start\n\nCold start: 1.2 s\n\n### Details\n\nfrom their run";

describe("replaceSection", () => {
  it.each([
    ["creates the file when there is none", null, "# Benchmark results\n\n## Store at scale\n\nnew\n"],
    [
      "appends after another benchmark's section",
      `# Benchmark results\n\n${THEIRS}\n`,
      `# Benchmark results\n\n${THEIRS}\n\n## Store at scale\n\nnew\n`,
    ],
    [
      "replaces its own section before another one, sub-headings included",
      `# Benchmark results\n\n## Store at scale\n\nold\n\n### Old table\n\n| a |\n\n${THEIRS}\n`,
      `# Benchmark results\n\n## Store at scale\n\nnew\n\n${THEIRS}\n`,
    ],
    [
      "replaces its own section at the end",
      `# Benchmark results\n\n${THEIRS}\n\n## Store at scale\n\nold\n`,
      `# Benchmark results\n\n${THEIRS}\n\n## Store at scale\n\nnew\n`,
    ],
    [
      "leaves a section whose heading only starts the same",
      "# Benchmark results\n\n## Store at scale, old machine\n\nkept\n",
      "# Benchmark results\n\n## Store at scale, old machine\n\nkept\n\n## Store at scale\n\nnew\n",
    ],
  ])("%s", (_, file, expected) => {
    const once = replaceSection(file, MINE, "new");
    expect(once).toBe(expected);
    expect(replaceSection(once, MINE, "new")).toBe(expected);
  });
});

it("pads each table column to its widest cell, at least three wide", () => {
  expect(
    markdownTable(
      ["operation", "ms"],
      [
        ["`load()`", "11.5"],
        ["stringify", ""],
      ],
    ),
  ).toBe(["| operation | ms   |", "| --------- | ---- |", "| `load()`  | 11.5 |", "| stringify |      |"].join("\n"));
});
