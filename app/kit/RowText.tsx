import type { ComponentChildren } from "preact";

interface Props {
  /** The name's element id, which the row's buttons are described by. */
  id?: string;
  name: ComponentChildren;
  nameClass: string;
  /** Added to the box's own classes. */
  class?: string;
  /** The lines under the name. */
  children?: ComponentChildren;
}

/** The texts of a list's row: its name over the lines that say more, taking the room the row leaves. */
export function RowText({ id, name, nameClass, class: className, children }: Props) {
  return (
    <div class={className ? `min-w-0 flex-1 ${className}` : "min-w-0 flex-1"}>
      <p id={id} class={nameClass}>
        {name}
      </p>
      {children}
    </div>
  );
}
