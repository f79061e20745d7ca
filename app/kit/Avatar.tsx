import type { Member } from "../state/types";
import { memberInitials } from "./initials";

const NO_MEMBER_COLOR = "#6366f1";

/** A member's initials on their colour; `size` counts in 4-pixel steps, like the spacing scale. */
export function Avatar({ member, size = 9 }: { member?: Member; size?: number }) {
  const diameter = 4 * size;
  return (
    <span
      title={member?.name}
      class="inline-grid shrink-0 place-items-center rounded-full text-xs leading-none font-semibold text-white select-none"
      style={{ width: `${diameter}px`, height: `${diameter}px`, backgroundColor: member?.color ?? NO_MEMBER_COLOR }}
    >
      {memberInitials(member?.name)}
    </span>
  );
}
