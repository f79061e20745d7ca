import type { ComponentChildren } from "preact";
import { Button } from "../kit/Button";
import { Choice } from "../kit/Choice";
import { Field } from "../kit/Field";
import { CheckYourInbox } from "./CheckYourInbox";
import { INVITE_CODE_LENGTH } from "./households";
import { InviteCodeField } from "./InviteCodeField";
import { SignInCodeForm } from "./SignInCodeForm";

export type AccountTab = "backup" | "join";

/** The account dialog's signed-out state; it outlives the dialog's open and close. */
export interface AccountForm {
  tab: AccountTab;
  email: string;
  code: string;
  sending: boolean;
  sent: boolean;
  error: string | null;
}

const TABS = [
  { value: "backup", label: "Back up my data" },
  { value: "join", label: "Join a family" },
] as const;

interface Props {
  form: AccountForm;
  onChange: (fields: Partial<AccountForm>) => void;
  onSend: () => void;
  /** The household-mode control, at the foot in both states. */
  footer: ComponentChildren;
}

/** Signing in from local mode: to back the document up, or to join a household with a code. */
export function SignedOutAccount({ form, onChange, onSend, footer }: Props) {
  const joining = form.tab === "join";

  if (form.sent) {
    return (
      <div>
        <CheckYourInbox
          email={form.email}
          purpose={joining ? "to join your family's household" : "to finish backing up"}
          onDifferentEmail={() => onChange({ sent: false })}
        />
        <SignInCodeForm email={form.email} />
        {footer}
      </div>
    );
  }

  const canSend = !form.sending && form.email !== "" && (!joining || form.code.length >= INVITE_CODE_LENGTH);
  return (
    <div>
      <Choice look="switch" options={TABS} value={form.tab} onChange={(tab) => onChange({ tab })} />
      <p class="mb-4 text-sm text-slate-600">
        {joining
          ? "Has someone in your family shared an invite code from their household? Enter it with your email below. Once you open the sign-in link, you'll join the household and see everyone's data."
          : "Add an email so your data isn't lost if you clear your browser or switch devices."}
      </p>
      {joining && <InviteCodeField value={form.code} onChange={(code) => onChange({ code })} />}
      <Field label="Email">
        <input
          class="input"
          type="email"
          autofocus
          placeholder="you@example.com"
          value={form.email}
          onInput={(e) => onChange({ email: e.currentTarget.value })}
          onKeyDown={(e) => {
            if (e.key === "Enter" && canSend) onSend();
          }}
        />
      </Field>
      <Button class="w-full justify-center" disabled={!canSend} onClick={onSend}>
        {form.sending ? "Sending..." : "Send sign-in link"}
      </Button>
      {form.error && <p class="mt-2 text-sm text-rose-600">{form.error}</p>}
      {footer}
    </div>
  );
}
