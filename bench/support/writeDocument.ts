// Writes a family document of about the given size for the shell benchmarks:
//   node_modules/.bin/jiti bench/support/writeDocument.ts <chars> <file>
// Prints the number of open reminders, which the window's title shows.
import { writeFileSync } from "node:fs";
import { documentOfAtLeast, largeDocument } from "../../e2e/support/largeDocument";

const [charsText, file] = process.argv.slice(2);
const chars = Number(charsText);
if (!file || !Number.isFinite(chars) || chars <= 0) {
  console.error("usage: writeDocument.ts <chars> <file>");
  process.exit(2);
}
const full = JSON.stringify(largeDocument()).length;
const doc = chars <= full ? largeDocument({ scale: chars / full }) : documentOfAtLeast(chars);
writeFileSync(file, JSON.stringify(doc));
console.log(doc.reminders.filter((r) => !r.done).length);
