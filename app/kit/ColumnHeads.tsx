const CAPTION = "py-2 text-left text-xs font-semibold tracking-wide text-slate-500 uppercase";

interface Props {
  /** The captions, left-aligned. */
  columns: readonly string[];
  /** Captions of the right-aligned columns (figures), which come after the others. */
  right?: readonly string[];
  /** The captions' side padding, matching the table's cells. */
  pad: "px-3" | "px-4";
  /** The width of the last column, which holds each row's buttons and is named for screen readers only. */
  actionsWidth: "w-px" | "w-16";
}

/** The header cells of a table of records: one caption a column, then the row actions' column. */
export function ColumnHeads({ columns, right = [], pad, actionsWidth }: Props) {
  return (
    <>
      {columns.map((caption) => (
        <th key={caption} class={`${pad} ${CAPTION}`}>
          {caption}
        </th>
      ))}
      {right.map((caption) => (
        <th key={caption} class={`${pad} ${CAPTION} text-right`}>
          {caption}
        </th>
      ))}
      <th class={actionsWidth}>
        <span class="sr-only">Actions</span>
      </th>
    </>
  );
}
