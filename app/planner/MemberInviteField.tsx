import { useState } from "preact/hooks";
import { failureText } from "../cloud/failureText";
import { sendMemberInvite } from "../cloud/households";
import { useInviteCode } from "../cloud/renewedCodes";
import type { Household } from "../cloud/types";
import { Button } from "../kit/Button";
import { Field } from "../kit/Field";

type InviteStatus = "idle" | "sending" | "sent" | "error";

interface Props {
  household: Household;
  /** The working copy's name, as typed. */
  memberName: string;
  email: string;
  onEmailChange: (email: string) => void;
}

/** E-mails a member an invitation to join the household with their own login. */
export function MemberInviteField({ household, memberName, email, onEmailChange }: Props) {
  // Lives with the dialog, which is created anew for every member it opens on.
  const [status, setStatus] = useState<InviteStatus>("idle");
  const [error, setError] = useState<string | null>(null);
  // A code renewed on this device since the household was found is the one that works.
  const inviteCode = useInviteCode(household);

  const send = async () => {
    if (email === "") return;
    setStatus("sending");
    setError(null);
    try {
      await sendMemberInvite({
        toEmail: email,
        memberName: memberName === "" ? "there" : memberName,
        householdName: household.name,
        inviteCode,
      });
      setStatus("sent");
    } catch (failure) {
      setError(failureText(failure, "Could not send the invite."));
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
