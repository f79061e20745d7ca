import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { Field } from "../kit/Field";
import { sendSignInLink } from "./auth";
import { CheckYourInbox } from "./CheckYourInbox";
import { failureText } from "./failureText";
import { SignInCodeForm } from "./SignInCodeForm";

/** The household gate's sign-in: an e-mailed one-tap link (or its code), no password. */
export function SignInCard() {
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const emailField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!sent) emailField.current?.focus();
  }, [sent]);

  const send = async () => {
    setError(null);
    setSending(true);
    try {
      // As typed: the service decides what it accepts.
      await sendSignInLink(email);
      setSent(true);
    } catch (failure) {
      setError(failureText(failure, "Could not send the link."));
    } finally {
      setSending(false);
    }
  };

  if (sent) {
    return (
      <Card class="p-6 text-center">
        <CheckYourInbox email={email} purpose="to continue" onDifferentEmail={() => setSent(false)} />
        <SignInCodeForm email={email} />
      </Card>
    );
  }

  return (
    <Card class="p-6">
      <h2 class="text-lg font-semibold text-slate-900">Sign in</h2>
      <p class="mt-1 mb-4 text-sm text-slate-500">No password. We'll email you a one-tap link.</p>
      <Field label="Email">
        <input
          ref={emailField}
          class="input"
          type="email"
          placeholder="you@example.com"
          value={email}
          onInput={(e) => setEmail(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && email !== "" && !sending) void send();
          }}
        />
      </Field>
      <Button class="w-full justify-center" disabled={sending || email === ""} onClick={() => void send()}>
        {sending ? "Sending..." : "Send sign-in link"}
      </Button>
      {error && <p class="mt-2 text-sm text-rose-600">{error}</p>}
    </Card>
  );
}
