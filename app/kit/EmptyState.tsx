import type { ComponentChildren } from "preact";
import { Card } from "./Card";
import { Icon, type IconName } from "./Icon";

export interface EmptyStateProps {
  icon?: IconName;
  title: ComponentChildren;
  body?: ComponentChildren;
  action?: ComponentChildren;
}

export function EmptyState({ icon = "sparkle", title, body, action }: EmptyStateProps) {
  return (
    <Card class="flex flex-col items-center p-8 text-center">
      <div class="mb-3 grid size-12 place-items-center rounded-2xl bg-brand-50 text-brand-600">
        <Icon name={icon} size={24} />
      </div>
      <p class="font-semibold text-slate-800">{title}</p>
      {body && <p class="mt-1 max-w-md text-sm text-slate-500">{body}</p>}
      {action && <div class="mt-4">{action}</div>}
    </Card>
  );
}
