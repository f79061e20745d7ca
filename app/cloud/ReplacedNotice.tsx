import { Button } from "../kit/Button";
import { Icon } from "../kit/Icon";

interface Props {
  notices: readonly string[];
  onDismiss: () => void;
}

/** A quiet word, once, that an edit made here lost to a later one made elsewhere. */
export function ReplacedNotice({ notices, onDismiss }: Props) {
  if (notices.length === 0) return null;
  return (
    <div
      role="status"
      data-replaced-notice
      class="mx-auto mb-4 flex max-w-6xl items-start gap-3 rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-sm text-slate-700"
    >
      <Icon name="cloud" size={18} class="mt-0.5 shrink-0 text-slate-500" />
      <ul class="min-w-0 flex-1 space-y-1">
        {notices.map((notice) => (
          <li key={notice}>{notice}</li>
        ))}
      </ul>
      <Button variant="ghost" onClick={onDismiss}>
        OK
      </Button>
    </div>
  );
}
