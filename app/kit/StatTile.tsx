import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export type StatTint = "indigo" | "rose" | "emerald" | "amber";

const TINTS: Record<StatTint, string> = {
  indigo: "bg-indigo-50 text-indigo-700",
  rose: "bg-rose-50 text-rose-700",
  emerald: "bg-emerald-50 text-emerald-700",
  amber: "bg-amber-50 text-amber-700",
};

export interface StatTileProps {
  label: ComponentChildren;
  value: ComponentChildren;
  sub?: ComponentChildren;
  icon: IconName;
  tint?: StatTint;
  onClick: () => void;
}

export function StatTile({ label, value, sub, icon, tint = "indigo", onClick }: StatTileProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      class="flex w-full flex-col items-start rounded-2xl bg-white p-4 text-left pretty-shadow transition hover:pretty-shadow-lg focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:outline-none"
    >
      <span class={`mb-2 grid size-9 shrink-0 place-items-center rounded-xl ${TINTS[tint]}`}>
        <Icon name={icon} />
      </span>
      <span class="block text-xs font-medium text-slate-500">{label}</span>
      <span class="mt-0.5 block text-xl font-bold text-slate-900">{value}</span>
      {sub && <span class="block text-xs text-slate-400">{sub}</span>}
    </button>
  );
}
