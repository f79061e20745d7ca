import {
  Archive,
  Bell,
  BookBookmark,
  Calendar,
  Check,
  ChevronRight,
  Clock,
  Cloud,
  Flag,
  GraduationCap,
  House,
  Loader,
  type LucideIcon,
  Menu,
  Pencil,
  Plus,
  Target,
  Trash,
  TriangleAlert,
  Users,
  WalletMinimal,
  X,
} from "lucide-preact";

// Named imports only: lucide-preact is free of side effects, so the bundle keeps just these.
const ICONS = {
  home: House,
  calendar: Calendar,
  wallet: WalletMinimal,
  target: Target,
  book: BookBookmark,
  bell: Bell,
  users: Users,
  plus: Plus,
  pencil: Pencil,
  trash: Trash,
  x: X,
  check: Check,
  chevron: ChevronRight,
  menu: Menu,
  // Lucide's "sparkle" is a four-pointed star; "loader" is the eight rays around a centre.
  sparkle: Loader,
  clock: Clock,
  flag: Flag,
  cap: GraduationCap,
  cloud: Cloud,
  archive: Archive,
  alert: TriangleAlert,
} satisfies Record<string, LucideIcon>;

export type IconName = keyof typeof ICONS;

function isIconName(name: string): name is IconName {
  return Object.hasOwn(ICONS, name);
}

export function Icon({
  name,
  size = 20,
  class: className,
}: {
  name: IconName | string;
  size?: number;
  class?: string;
}) {
  if (!isIconName(name)) {
    return <svg width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden="true" class={className} />;
  }
  const Drawing = ICONS[name];
  return (
    <Drawing
      size={size}
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      class={className}
    />
  );
}
