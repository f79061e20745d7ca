/** A slider from 0 to 100 in whole steps; `accent` is its colour class. */
export function PercentSlider({
  value,
  onChange,
  accent,
  label,
}: {
  value: number;
  onChange: (value: number) => void;
  accent: string;
  /** Where no caption names it. */
  label?: string;
}) {
  return (
    <input
      type="range"
      min={0}
      max={100}
      step={1}
      value={value}
      aria-label={label}
      onInput={(e) => onChange(Number(e.currentTarget.value))}
      class={`w-full ${accent}`}
    />
  );
}
