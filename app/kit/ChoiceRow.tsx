export interface Choice<T extends string> {
  value: T;
  label: string;
}

export interface ChoiceProps<T extends string> {
  options: readonly Choice<T>[];
  value: T;
  onChange: (value: T) => void;
}

/** Equal-width option buttons, one of them chosen. */
export function ChoiceRow<T extends string>({ options, value, onChange }: ChoiceProps<T>) {
  return (
    <div class="flex gap-2">
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={chosen}
            onClick={() => onChange(option.value)}
            class={`flex-1 rounded-xl border px-3 py-2 text-sm font-medium transition ${
              chosen
                ? "border-brand-600 bg-brand-600 text-white"
                : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50"
            }`}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
