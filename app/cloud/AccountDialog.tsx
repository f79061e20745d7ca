import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Modal } from "../kit/Modal";
import { sendSignInLink, signOut } from "./auth";
import type { BackupSyncView } from "./backupSync";
import { failureText } from "./failureText";
import { savePendingInvite } from "./households";
import type { PendingInviteJoiner } from "./pendingInvite";
import { SignedInAccount } from "./SignedInAccount";
import { type AccountForm, SignedOutAccount } from "./SignedOutAccount";

interface Props {
  open: boolean;
  onClose: () => void;
  backup: BackupSyncView;
  join: PendingInviteJoiner;
  onStartHouseholdMode: () => void;
}

const EMPTY_FORM: AccountForm = { tab: "backup", email: "", code: "", sending: false, sent: false, error: null };

/**
 * Back up, join a family's household, or switch to household mode. It stays mounted while
 * closed, so reopening shows it as it was left (still "Check your inbox" after a send).
 */
export function AccountDialog({ open, onClose, backup, join, onStartHouseholdMode }: Props) {
  const [form, setForm] = useState<AccountForm>(EMPTY_FORM);
  const change = (fields: Partial<AccountForm>) => setForm((f) => ({ ...f, ...fields }));

  const send = async () => {
    change({ error: null, sending: true });
    try {
      // Stored before the request, so it waits for the sign-in even if this send fails.
      if (form.tab === "join") savePendingInvite(form.code);
      await sendSignInLink(form.email);
      change({ sent: true });
    } catch (failure) {
      change({ error: failureText(failure, "Could not send the link.") });
    } finally {
      change({ sending: false });
    }
  };

  const joinNow = async () => {
    try {
      await join.join(form.code);
      change({ code: "" });
      onClose();
    } catch {
      // The joiner's own error text shows under the button.
    }
  };

  const householdModeControl = (
    <Button
      variant="neutral"
      class="mt-5 w-full justify-center"
      onClick={() => {
        onClose();
        onStartHouseholdMode();
      }}
    >
      Share live with my family's household on every device
    </Button>
  );

  return (
    <Modal open={open} onClose={onClose} title={backup.user ? "Your account" : "Back up or join a family"}>
      {backup.user ? (
        <SignedInAccount
          user={backup.user}
          backup={backup.status}
          code={form.code}
          onCodeChange={(code) => change({ code })}
          join={join}
          onJoin={() => void joinNow()}
          footer={householdModeControl}
          onSignOut={() => {
            void signOut();
            onClose();
          }}
        />
      ) : (
        <SignedOutAccount form={form} onChange={change} onSend={() => void send()} footer={householdModeControl} />
      )}
    </Modal>
  );
}
