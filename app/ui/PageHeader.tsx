import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export interface PageHeaderProps {
  icon?: IconName;
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  action?: ComponentChildren;
}

export function PageHeader({ icon, title, subtitle, action }: PageHeaderProps) {
  return (
    <div class="mb-4 flex items-end justify-between gap-3">
      <div class="min-w-0">
        <h1 class="flex items-center gap-2 text-xl font-bold tracking-tight text-slate-900 sm:text-2xl">
          {icon && <Icon name={icon} size={24} class="shrink-0 text-brand-600" />}
          {title}
        </h1>
        {subtitle && <p class="mt-0.5 text-sm text-slate-500">{subtitle}</p>}
      </div>
      {action && <div class="flex shrink-0 items-center gap-2">{action}</div>}
    </div>
  );
}
