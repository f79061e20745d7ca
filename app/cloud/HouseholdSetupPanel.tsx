import { useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { Choice } from "../kit/Choice";
import { Field } from "../kit/Field";
import { signOut } from "./auth";
import { failureText } from "./failureText";
import { createHousehold, HOUSEHOLD_NAME_MAX_LENGTH, INVITE_CODE_LENGTH, joinHousehold } from "./households";
import { InviteCodeField } from "./InviteCodeField";
import type { CloudUser, Household } from "./types";

type SetupTab = "create" | "join";

const TABS = [
  { value: "create", label: "Create household" },
  { value: "join", label: "Join with code" },
] as const;

interface Props {
  user: CloudUser;
  onReady: (household: Household) => void;
}

/** For a signed-in user without a household: start one, or join one with its code. */
export function HouseholdSetupPanel({ user, onReady }: Props) {
  // Name, code, busy and error belong to the panel, not to a tab: switching keeps them.
  const [tab, setTab] = useState<SetupTab>("create");
  const [name, setName] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (work: () => Promise<Household>, fallback: string) => {
    setError(null);
    setBusy(true);
    try {
      onReady(await work());
    } catch (failure) {
      setError(failureText(failure, fallback));
    } finally {
      setBusy(false);
    }
  };
  // The name as typed, spaces and all; only an empty field falls back.
  const create = () =>
    run(() => createHousehold(name === "" ? "My family" : name, user.id), "Could not create household.");
  const canJoin = !busy && code.length >= INVITE_CODE_LENGTH;
  const join = () => run(() => joinHousehold(code, user.id), "Could not join household.");

  return (
    <Card class="p-6">
      <div class="mb-4 flex items-start justify-between gap-3">
        <div class="min-w-0">
          <p class="text-xs text-slate-500">Signed in as</p>
          <p class="truncate font-semibold text-slate-900">{user.email}</p>
        </div>
        <button
          type="button"
          onClick={() => void signOut()}
          class="shrink-0 text-sm font-medium text-slate-500 hover:text-slate-800"
        >
          Sign out
        </button>
      </div>

      <Choice look="switch" options={TABS} value={tab} onChange={setTab} />

      {tab === "create" ? (
        <>
          <p class="mb-4 text-sm text-slate-600">
            Start a new household. You'll get a 6-character code to share with the rest of your family.
          </p>
          <Field label="Household name" hint={`Up to ${HOUSEHOLD_NAME_MAX_LENGTH} characters.`}>
            <input
              class="input"
              type="text"
              placeholder="The Garcia family"
              maxLength={HOUSEHOLD_NAME_MAX_LENGTH}
              value={name}
              onInput={(e) => setName(e.currentTarget.value)}
            />
          </Field>
          <Button class="w-full justify-center" disabled={busy} onClick={() => void create()}>
            {busy ? "Creating..." : "Create household"}
          </Button>
        </>
      ) : (
        <>
          <p class="mb-4 text-sm text-slate-600">Got a code from someone in your family? Paste it below.</p>
          <InviteCodeField value={code} onChange={setCode} onEnter={() => canJoin && void join()} />
          <Button class="w-full justify-center" disabled={!canJoin} onClick={() => void join()}>
            {busy ? "Joining..." : "Join household"}
          </Button>
        </>
      )}

      {error && <p class="mt-2 text-sm text-rose-600">{error}</p>}
    </Card>
  );
}
