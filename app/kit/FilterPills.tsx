import type { ChoiceProps } from "./ChoiceRow";

/** Rounded filter buttons, one of them chosen; the same contract as ChoiceRow. */
export function FilterPills<T extends string>({ options, value, onChange }: ChoiceProps<T>) {
  return (
    <div class="flex flex-wrap gap-2">
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={chosen}
            onClick={() => onChange(option.value)}
            class={`rounded-full border px-3 py-1.5 text-sm font-medium transition ${
              chosen
                ? "border-brand-600 bg-brand-600 text-white"
                : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
