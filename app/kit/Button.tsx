import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export type ButtonVariant = "primary" | "ghost" | "soft" | "danger" | "neutral";

// Hover colours sit behind `enabled:` so that a disabled button does not react to the pointer.
const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-brand-600 text-white shadow-xs enabled:hover:bg-brand-700",
  ghost: "bg-transparent text-slate-600 enabled:hover:bg-slate-100",
  soft: "bg-brand-50 text-brand-700 enabled:hover:bg-brand-100",
  danger: "bg-rose-50 text-rose-700 enabled:hover:bg-rose-100",
  neutral: "border border-slate-200 bg-white text-slate-700 enabled:hover:bg-slate-50",
};

const BASE =
  "inline-flex items-center gap-1.5 rounded-xl px-3.5 py-2 text-sm font-medium transition " +
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:ring-offset-1 " +
  "disabled:cursor-not-allowed disabled:opacity-50";

export interface ButtonProps {
  variant?: ButtonVariant;
  class?: string;
  disabled?: boolean;
  onClick?: (event: MouseEvent) => void;
  title?: string;
  "aria-label"?: string;
  "aria-expanded"?: boolean;
  /** Drawn before the text, such as "plus" on a button that adds. */
  icon?: IconName;
  children?: ComponentChildren;
}

export function Button({ variant = "primary", class: className, icon, children, ...rest }: ButtonProps) {
  return (
    <button type="button" class={`${BASE} ${VARIANTS[variant]} ${className ?? ""}`} {...rest}>
      {icon && <Icon name={icon} size={18} />}
      {children}
    </button>
  );
}
