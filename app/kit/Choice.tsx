import type { ComponentChildren } from "preact";

export interface ChoiceOption<T extends string> {
  value: T;
  label: ComponentChildren;
  /** Drawn before the label and hidden from screen readers, such as an avatar. */
  leading?: ComponentChildren;
}

/**
 * How the choice looks and what it says it is:
 * - "row": equal-width buttons filling the line (a dialog's type or role);
 * - "pills": rounded buttons that wrap (filters, a kid to follow);
 * - "switch": two halves on a grey track, as tabs (sign in or sign up);
 * - "tabs": an underlined strip of tabs over a panel.
 * Rows and pills are toggle buttons (aria-pressed); switches and strips are tab lists (aria-selected).
 */
export type ChoiceLook = "row" | "pills" | "switch" | "tabs";

interface Props<T extends string> {
  options: readonly ChoiceOption<T>[];
  value: T | null;
  onChange: (value: T) => void;
  look: ChoiceLook;
  /** The group's accessible name. */
  label?: string;
}

const CHOSEN_FILL = "border-brand-600 bg-brand-600 text-white";
const LOOKS: Record<ChoiceLook, { group: string; option: string; chosen: string; other: string }> = {
  row: {
    group: "flex gap-2",
    option: "flex-1 rounded-xl border px-3 py-2",
    chosen: CHOSEN_FILL,
    other: "border-slate-200 bg-white text-slate-600 hover:bg-slate-50",
  },
  pills: {
    group: "flex flex-wrap gap-2",
    option: "inline-flex items-center gap-2 rounded-full border px-3 py-1.5",
    chosen: CHOSEN_FILL,
    other: "border-slate-200 bg-white text-slate-700 hover:bg-slate-50",
  },
  switch: {
    group: "mb-4 grid grid-cols-2 gap-1 rounded-xl bg-slate-100 p-1",
    option: "rounded-lg px-3 py-1.5",
    chosen: "bg-white text-slate-900 shadow-sm",
    other: "text-slate-500 hover:text-slate-700 contrast-more:text-slate-700",
  },
  tabs: {
    group: "mb-4 flex gap-1 overflow-x-auto border-b border-slate-200",
    option: "-mb-px shrink-0 border-b-2 px-3 py-2",
    chosen: "border-brand-600 text-[#4338ca]",
    other: "border-transparent text-[#64748b] hover:text-slate-700 contrast-more:text-slate-700",
  },
};

/** One of a few options, chosen by pressing it. */
export function Choice<T extends string>({ options, value, onChange, look, label }: Props<T>) {
  const style = LOOKS[look];
  const optionClass = (chosen: boolean) =>
    `${style.option} text-sm font-medium transition ${chosen ? style.chosen : style.other}`;
  const content = (option: ChoiceOption<T>) => (
    <>
      {option.leading && (
        <span aria-hidden="true" class="contents">
          {option.leading}
        </span>
      )}
      {option.label}
    </>
  );

  if (look === "switch" || look === "tabs") {
    return (
      <div role="tablist" aria-label={label} class={style.group}>
        {options.map((option) => (
          <button
            key={option.value}
            type="button"
            role="tab"
            aria-selected={option.value === value}
            onClick={() => onChange(option.value)}
            class={optionClass(option.value === value)}
          >
            {content(option)}
          </button>
        ))}
      </div>
    );
  }
  return (
    <fieldset aria-label={label} class={`min-w-0 ${style.group}`}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          aria-pressed={option.value === value}
          onClick={() => onChange(option.value)}
          class={optionClass(option.value === value)}
        >
          {content(option)}
        </button>
      ))}
    </fieldset>
  );
}
