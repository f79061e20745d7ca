import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export interface PageHeaderProps {
  icon?: IconName;
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  action?: ComponentChildren;
  /** Several actions: they move under the title and onto further lines when the window is narrow. */
  wrap?: boolean;
}

export function PageHeader({ icon, title, subtitle, action, wrap = false }: PageHeaderProps) {
  return (
    <div class={`mb-4 flex items-end justify-between gap-3 ${wrap ? "flex-wrap" : ""}`}>
      <div class="min-w-0">
        <h1 class="flex items-center gap-2 text-xl font-bold tracking-tight text-slate-900 sm:text-2xl">
          {icon && <Icon name={icon} size={24} class="shrink-0 text-brand-600" />}
          {title}
        </h1>
        {subtitle && <p class="mt-0.5 text-sm text-slate-500">{subtitle}</p>}
      </div>
      {action && <div class={`flex items-center gap-2 ${wrap ? "flex-wrap" : "shrink-0"}`}>{action}</div>}
    </div>
  );
}
