interface Props {
  email: string;
  /** How the sentence ends: "to continue", "to finish backing up"… */
  purpose: string;
  onDifferentEmail: () => void;
}

/** The sent state of a sign-in form: where the link went, and the way back to the form. */
export function CheckYourInbox({ email, purpose, onDifferentEmail }: Props) {
  return (
    <div class="text-center">
      <div class="text-5xl" aria-hidden="true">
        📩
      </div>
      <h2 class="mt-3 text-lg font-semibold text-slate-900">Check your inbox</h2>
      <p class="mt-1 text-sm text-slate-600">
        We sent a one-tap sign-in link to <strong class="font-semibold text-slate-900">{email}</strong>. Open it on this
        device {purpose}.
      </p>
      <button type="button" onClick={onDifferentEmail} class="mt-3 text-sm font-medium text-brand-700 hover:underline">
        Use a different email
      </button>
    </div>
  );
}
