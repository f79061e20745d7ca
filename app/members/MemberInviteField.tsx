import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Field } from "../kit/Field";
import type { MemberInviter } from "./invitations";

type InviteStatus = "idle" | "sending" | "sent" | "error";

interface Props {
  invite: MemberInviter;
  /** The working copy's name, as typed. */
  memberName: string;
  email: string;
  onEmailChange: (email: string) => void;
}

/** E-mails a member an invitation to join the household with their own login. */
export function MemberInviteField({ invite, memberName, email, onEmailChange }: Props) {
  // Lives with the dialog, which is created anew for every member it opens on.
  const [status, setStatus] = useState<InviteStatus>("idle");
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    if (email === "") return;
    setStatus("sending");
    setError(null);
    const outcome = await invite({ email, memberName });
    if (outcome.sent) {
      setStatus("sent");
    } else {
      setError(outcome.error);
      setStatus("error");
    }
  };

  return (
    <Field label="Email (optional)" hint="Send them an invite to join this household with their own login.">
      <div class="flex gap-2">
        <input
          class="input"
          type="email"
          placeholder="maya@example.com"
          value={email}
          onInput={(e) => {
            onEmailChange(e.currentTarget.value);
            setStatus("idle");
          }}
        />
        <Button
          variant="ghost"
          class="shrink-0"
          disabled={email === "" || status === "sending"}
          onClick={() => void send()}
        >
          {status === "sending" ? "Sending..." : status === "sent" ? "Sent!" : "Send invite"}
        </Button>
      </div>
      {status === "sent" && <span class="mt-1 block text-xs text-emerald-600">Invite sent to {email}.</span>}
      {status === "error" && error && <span class="mt-1 block text-xs text-rose-600">{error}</span>}
    </Field>
  );
}
