import type { Choice } from "../kit/ChoiceRow";

interface Props<T extends string> {
  options: readonly [Choice<T>, Choice<T>];
  value: T;
  onChange: (value: T) => void;
}

/** A two-way switch of equal halves on a grey track; the chosen half is white and raised. */
export function TabSwitch<T extends string>({ options, value, onChange }: Props<T>) {
  return (
    <div role="tablist" class="mb-4 grid grid-cols-2 gap-1 rounded-xl bg-slate-100 p-1">
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="tab"
            aria-selected={chosen}
            onClick={() => onChange(option.value)}
            class={`rounded-lg px-3 py-1.5 text-sm font-medium transition ${
              chosen ? "bg-white text-slate-900 shadow-sm" : "text-slate-500 hover:text-slate-700"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
