import type { ComponentChildren } from "preact";

export interface SelectOption {
  value: string;
  label: string;
}

interface Props {
  value: string;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
  /** Options before the list's own: an empty choice, say. */
  children?: ComponentChildren;
}

/** A drop-down of text values. */
export function Select({ value, onChange, options, children }: Props) {
  return (
    <select class="input" value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {children}
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
