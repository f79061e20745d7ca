import { readFile, writeFile } from "node:fs/promises";

/**
 * Puts one section (a `## ` heading and everything up to the next `# ` or `## ` heading) into a
 * results file that several benchmarks share, leaving every other section as it was.
 */
export function replaceSection(file: string | null, heading: string, body: string): string {
  const section = `${heading}\n\n${body.trim()}`;
  if (file === null || file.trim() === "") return `# Benchmark results\n\n${section}\n`;
  const lines = file.split("\n");
  const start = lines.findIndex((line) => line.trimEnd() === heading);
  if (start === -1) return `${file.trimEnd()}\n\n${section}\n`;
  const next = lines.findIndex((line, index) => index > start && /^##? /.test(line));
  const before = lines.slice(0, start).join("\n").trimEnd();
  const after = next === -1 ? "" : lines.slice(next).join("\n").trimEnd();
  return `${[before, section, after].filter((part) => part !== "").join("\n\n")}\n`;
}

/** A Markdown table with its columns padded, so that it reads as well as plain text as it does rendered. */
export function markdownTable(header: readonly string[], rows: ReadonlyArray<readonly string[]>): string {
  const widths = header.map((cell, column) => Math.max(3, cell.length, ...rows.map((row) => row[column]?.length ?? 0)));
  const line = (cells: readonly string[]) =>
    `| ${widths.map((width, column) => (cells[column] ?? "").padEnd(width)).join(" | ")} |`;
  return [line(header), line(widths.map((width) => "-".repeat(width))), ...rows.map(line)].join("\n");
}

/** Rewrites one section of the results file at `path`, which need not exist yet. */
export async function recordSection(path: string, heading: string, body: string): Promise<void> {
  let file: string | null = null;
  try {
    file = await readFile(path, "utf8");
  } catch {
    file = null;
  }
  await writeFile(path, replaceSection(file, heading, body));
}

/** The middle of the figures (the mean of the two middle ones for an even count); 0 for none. */
export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? (sorted[middle] ?? 0) : ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2;
}
