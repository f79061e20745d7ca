import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Field } from "../kit/Field";
import { verifySignInCode } from "./auth";
import { failureText } from "./failureText";

/**
 * Signs in with the six-digit code from the same e-mail as the link. A desktop window never
 * receives a link that the system browser opens, so the code is how sign-in finishes there.
 */
export function SignInCodeForm({ email }: { email: string }) {
  const [code, setCode] = useState("");
  const [verifying, setVerifying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canVerify = code.trim() !== "" && !verifying;

  const verify = async () => {
    if (!canVerify) return;
    setError(null);
    setVerifying(true);
    try {
      // On success the user watchers hear of the session and the screens move on by themselves.
      await verifySignInCode(email, code.trim());
    } catch (failure) {
      setError(failureText(failure, "Could not sign in with that code."));
    } finally {
      setVerifying(false);
    }
  };

  return (
    <div class="mt-5 text-left">
      <Field label="Or enter the code from the email">
        <div class="flex gap-2">
          <input
            class="input text-center font-bold tracking-[0.3em]"
            type="text"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="123456"
            value={code}
            onInput={(e) => setCode(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void verify();
            }}
          />
          <Button variant="soft" class="shrink-0" disabled={!canVerify} onClick={() => void verify()}>
            {verifying ? "Signing in..." : "Sign in"}
          </Button>
        </div>
      </Field>
      {error && <p class="mt-1 text-sm text-rose-600">{error}</p>}
    </div>
  );
}
