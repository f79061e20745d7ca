// The transactions of every month as CSV, the way spreadsheets read it: a header line, one line
// per transaction by date, line feeds between lines, UTF-8 without a byte-order mark.

import { downloadText } from "../kit/download";
import { toDateText } from "../state/dates";
import { centsText, toCents } from "../state/money";
import type { FamilyState, Transaction } from "../state/types";

export const CSV_HEADER = "date,type,amount,category,member,note";

/** In double quotes, each inner double quote doubled. */
function quoted(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

/** Bare unless the text would break the line or the columns. */
function cell(text: string): string {
  return /[",\r\n]/.test(text) ? quoted(text) : text;
}

// A date missing from a document written elsewhere sorts first rather than breaking the order.
function dateOf(t: Transaction): string {
  return typeof t.date === "string" ? t.date : "";
}

function line(doc: FamilyState, t: Transaction): string {
  const category = doc.finances.categories.find((c) => c.id === t.categoryId)?.name ?? "";
  const member = doc.members.find((m) => m.id === t.memberId)?.name ?? "";
  return [
    dateOf(t),
    t.type,
    // To the cent, in the shortest plain decimal form: 12, 12.5, 0.3.
    centsText(toCents(t.amount)),
    cell(category),
    cell(member),
    quoted(t.note ?? ""),
  ].join(",");
}

/** Every transaction, the earliest date first; equal dates keep list order. */
export function transactionsCsv(doc: FamilyState): string {
  const ordered = doc.finances.transactions.toSorted((a, b) => {
    const [x, y] = [dateOf(a), dateOf(b)];
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return [CSV_HEADER, ...ordered.map((t) => line(doc, t))].join("\n");
}

export function csvFileName(now: Date): string {
  return `kinloom-finances-${toDateText(now)}.csv`;
}

/** Offers the CSV text as a download; the document is not changed. */
export function exportTransactionsCsv(doc: FamilyState, now: Date): void {
  downloadText(csvFileName(now), "text/csv", transactionsCsv(doc));
}
