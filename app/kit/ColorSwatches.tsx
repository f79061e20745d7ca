export interface ColorSwatchesProps {
  colors: readonly string[];
  value: string;
  onChange: (color: string) => void;
}

export function ColorSwatches({ colors, value, onChange }: ColorSwatchesProps) {
  return (
    <div class="flex flex-wrap gap-2">
      {colors.map((color) => {
        const chosen = color === value;
        return (
          <button
            key={color}
            type="button"
            aria-label={color}
            aria-pressed={chosen}
            onClick={() => onChange(color)}
            class={`size-8 rounded-full ring-2 transition ${chosen ? "ring-slate-900" : "ring-transparent"}`}
            style={{ backgroundColor: color }}
          />
        );
      })}
    </div>
  );
}
