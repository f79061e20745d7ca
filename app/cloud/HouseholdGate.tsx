import { Icon } from "../kit/Icon";
import { HouseholdSetupPanel } from "./HouseholdSetupPanel";
import { SignInCard } from "./SignInCard";
import type { CloudUser, Household } from "./types";

interface Props {
  user: CloudUser | null;
  onHouseholdReady: (household: Household) => void;
  onExit: () => void;
}

/** Household mode without a user or a household: sign in, then create or join one; or go back. */
export function HouseholdGate({ user, onHouseholdReady, onExit }: Props) {
  return (
    <div class="min-h-screen bg-linear-to-br from-brand-50 via-white to-indigo-50 px-4 py-8">
      <div class="fade-in mx-auto flex max-w-md flex-col gap-6">
        <button
          type="button"
          onClick={onExit}
          class="flex items-center gap-1 self-start text-sm font-medium text-slate-500 hover:text-slate-800"
        >
          <Icon name="chevron" size={16} class="rotate-180" />
          Back
        </button>

        <div class="flex flex-col items-center text-center">
          <span class="grid size-14 place-items-center rounded-2xl bg-linear-to-br from-brand-500 to-indigo-500 text-white">
            <Icon name="home" size={28} />
          </span>
          <h1 class="mt-3 text-2xl font-extrabold text-slate-900">Kinloom</h1>
          <p class="mt-1 text-sm text-slate-500">Sync everyone in your family on every device.</p>
        </div>

        {user ? <HouseholdSetupPanel user={user} onReady={onHouseholdReady} /> : <SignInCard />}

        <button type="button" onClick={onExit} class="self-center text-sm text-slate-500 hover:underline">
          Continue without it for now (local mode, this device only)
        </button>
      </div>
    </div>
  );
}
