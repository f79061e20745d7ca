import type { ComponentChildren } from "preact";
import { Button } from "../kit/Button";
import type { BackupSyncStatus } from "./backupSync";
import { INVITE_CODE_LENGTH } from "./households";
import { InviteCodeField } from "./InviteCodeField";
import type { PendingInviteJoiner } from "./pendingInvite";
import type { CloudUser } from "./types";

interface Props {
  user: CloudUser;
  backup: BackupSyncStatus;
  code: string;
  onCodeChange: (code: string) => void;
  join: PendingInviteJoiner;
  onJoin: () => void;
  /** The household-mode control, which sits above "Sign out". */
  footer: ComponentChildren;
  onSignOut: () => void;
}

/** The account dialog for a signed-in user: the backup's state, and joining a household by code. */
function backupLine(status: BackupSyncStatus): string {
  if (status === "syncing") return "Backing up your latest changes...";
  if (status === "error" || status === "offline") {
    return "Your latest changes are not backed up yet. They are kept on this device and sent as soon as the cloud answers.";
  }
  return "Your data is backed up. If you clear your browser or switch devices, sign in with this email to get it back.";
}

export function SignedInAccount({ user, backup, code, onCodeChange, join, onJoin, footer, onSignOut }: Props) {
  const canJoin = !join.joining && code.length >= INVITE_CODE_LENGTH;
  return (
    <div>
      <p class="text-xs text-slate-500">Signed in as</p>
      <p class="truncate font-semibold text-slate-900">{user.email}</p>
      <p class="mt-2 text-sm text-slate-600">{backupLine(backup)}</p>

      <div class="mt-5 border-t border-slate-100 pt-4">
        <h3 class="font-semibold text-slate-900">Have an invite code?</h3>
        <p class="mt-1 mb-3 text-sm text-slate-500">
          Enter your family's code to join their household and see everyone's data.
        </p>
        <InviteCodeField value={code} onChange={onCodeChange} onEnter={() => canJoin && onJoin()} />
        <Button class="w-full justify-center" disabled={!canJoin} onClick={onJoin}>
          {join.joining ? "Joining..." : "Join household"}
        </Button>
        {join.error && <p class="mt-2 text-sm text-rose-600">{join.error}</p>}
      </div>

      {footer}
      <Button variant="ghost" class="mt-2 w-full justify-center" onClick={onSignOut}>
        Sign out
      </Button>
    </div>
  );
}
