import type { ComponentChildren } from "preact";

/** A white panel; callers give the padding, since lists and forms want different amounts. */
export function Card({ class: className, children }: { class?: string; children?: ComponentChildren }) {
  return <div class={`rounded-2xl bg-white pretty-shadow ${className ?? ""}`}>{children}</div>;
}
