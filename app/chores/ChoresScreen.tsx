import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { announce } from "../kit/announce";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import { HOVER_ACTIONS, RowActions, type RowHandlers } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import type { ScreenProps } from "../kit/screen";
import { TickButton } from "../kit/TickButton";
import { useRecordEditor } from "../kit/useRecordEditor";
import { memberById } from "../state/lookups";
import type { Chore, FamilyState } from "../state/types";
import { ChoreDialog } from "./ChoreDialog";
import {
  choreLine,
  type DueChore,
  deleteChore,
  leaderboard,
  newChore,
  pointsOf,
  saveChore,
  todayPlan,
  toggleChoreToday,
} from "./chores";
import { balances, usesPocketMoney } from "./ledger";
import { money } from "./PocketMoneyDialogs";
import { PocketMoneyLayer, type PocketMoneyOpen } from "./PocketMoneyLayer";

interface Props extends ScreenProps {
  /** The clock; read when drawing and again at each tick. */
  clock?: () => Date;
}

export function ChoresScreen({ doc, update, clock = () => new Date() }: Props) {
  const editor = useRecordEditor(update, (d) => d.chores, saveChore, deleteChore);
  const [pocketMoney, setPocketMoney] = useState<PocketMoneyOpen | null>(null);
  // One clock reading per drawing: due chores and streaks agree on what "today" is.
  const now = clock();
  const hasMembers = doc.members.length > 0;

  const addButton = (
    <Button icon="plus" disabled={!hasMembers} onClick={() => editor.openNew(newChore(doc))}>
      Add chore
    </Button>
  );
  const actions = {
    row: editor.rowActions,
    // A screen left open past midnight still shows yesterday; the tick is for the day it is made.
    toggle: (chore: Chore, done: boolean) => {
      update((d) => toggleChoreToday(d, chore.id, clock()));
      announce(done ? "Marked not done" : "Marked done");
    },
  };

  return (
    <div>
      <PageHeader
        icon="check"
        title="Chores"
        subtitle="Assign daily and weekly chores. Earn points. Build streaks."
        action={addButton}
      />

      {!hasMembers ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Chores are assigned to a person. Add a member, then come back."
        />
      ) : (
        <div class="space-y-5">
          <Leaderboard doc={doc} now={now} onPocketMoney={setPocketMoney} />
          <TodaySection doc={doc} now={now} actions={actions} />
          <AllChores doc={doc} actions={actions} addButton={addButton} />
        </div>
      )}

      {pocketMoney && (
        <PocketMoneyLayer
          doc={doc}
          update={update}
          open={pocketMoney}
          clock={clock}
          onClose={() => setPocketMoney(null)}
        />
      )}

      {editor.dialog(ChoreDialog, { members: doc.members })}
    </div>
  );
}

interface Actions {
  /** The edit and delete buttons' handlers for a chore. */
  row: (chore: Chore) => RowHandlers;
  /** `done`: whether it was done before the tick. */
  toggle: (chore: Chore, done: boolean) => void;
}

function Heading({ children }: { children: ComponentChildren }) {
  return <h2 class="mb-2 text-base font-bold text-slate-800">{children}</h2>;
}

function Leaderboard(props: { doc: FamilyState; now: Date; onPocketMoney: (open: PocketMoneyOpen) => void }) {
  const { doc, now, onPocketMoney } = props;
  // Balances show once the family has started with pocket money.
  const owed = usesPocketMoney(doc) ? balances(doc) : null;
  return (
    <section aria-label="Family leaderboard">
      <Card class="p-4">
        <div class="mb-3 flex items-center justify-between gap-3">
          <h2 class="text-xs font-bold tracking-wide text-slate-500 uppercase">Family leaderboard</h2>
          <Button variant="soft" class="px-2.5 py-1 text-xs" onClick={() => onPocketMoney({ rates: true })}>
            Pocket money rates
          </Button>
        </div>
        <ol class="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4">
          {leaderboard(doc, now).map(({ member, points, streak }) => (
            <li key={member.id} class="flex min-w-0 items-center gap-2.5 rounded-xl bg-slate-50 p-2.5">
              <Avatar member={member} size={10} />
              <div class="min-w-0">
                <p class="truncate text-sm font-semibold text-slate-800">{member.name}</p>
                <p class="text-xs text-slate-500">
                  <span class="font-bold text-slate-800">{points}</span> pts{" "}
                  {streak > 0 && <span class="ml-1 font-semibold text-orange-600">🔥 {streak}d</span>}
                </p>
                {owed && (
                  <button
                    type="button"
                    aria-label={`${member.name}'s pocket money: ${money(owed.get(member.id) ?? 0)}`}
                    onClick={() => onPocketMoney({ rates: false, memberId: member.id })}
                    class="mt-0.5 rounded-md text-xs font-semibold text-emerald-700 underline-offset-2 hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-400"
                  >
                    {money(owed.get(member.id) ?? 0)}
                  </button>
                )}
              </div>
            </li>
          ))}
        </ol>
      </Card>
    </section>
  );
}

function TodaySection({ doc, now, actions }: { doc: FamilyState; now: Date; actions: Actions }) {
  const plan = todayPlan(doc, now);
  const nothingDue = plan.members.length === 0 && plan.unassigned.length === 0;
  return (
    <section aria-label="Today">
      <Heading>Today</Heading>
      {nothingDue ? (
        <EmptyState icon="check" title="Nothing on the chore list today" body="Add a chore or come back tomorrow." />
      ) : (
        <div class="grid grid-cols-1 gap-3 lg:grid-cols-2">
          {plan.members.map((day) => (
            <Card key={day.member.id} class="p-4">
              <div class="mb-2 flex items-center gap-2">
                <Avatar member={day.member} size={7} />
                <p class="min-w-0 flex-1 truncate font-semibold text-slate-800">{day.member.name}</p>
                <p class="shrink-0 text-xs font-medium text-slate-500">
                  {day.done} / {day.chores.length} done
                </p>
              </div>
              <ul class="divide-y divide-slate-100">
                {day.chores.map((due) => (
                  <DueRow key={due.chore.id} due={due} actions={actions} />
                ))}
              </ul>
            </Card>
          ))}
          {plan.unassigned.length > 0 && (
            <Card class="p-4">
              <p class="mb-2 text-xs font-medium text-slate-400">Unassigned</p>
              <ul class="space-y-1 text-sm text-slate-700">
                {plan.unassigned.map((chore) => (
                  <li key={chore.id}>{chore.title}</li>
                ))}
              </ul>
            </Card>
          )}
        </div>
      )}
    </section>
  );
}

function DueRow({ due: { chore, done }, actions }: { due: DueChore; actions: Actions }) {
  return (
    <li class="group flex items-center gap-3 py-2">
      <TickButton
        label="Toggle chore"
        describedBy={`due-${chore.id}`}
        pressed={done}
        onClick={() => actions.toggle(chore, done)}
        class={`grid size-6 shrink-0 place-items-center rounded-md border-2 transition ${
          done ? "border-emerald-500 bg-emerald-500 text-white" : "border-slate-300 bg-white hover:border-emerald-500"
        }`}
      >
        {done && <Icon name="check" size={16} />}
      </TickButton>
      <RowText
        id={`due-${chore.id}`}
        name={chore.title}
        nameClass={`truncate text-sm font-medium ${done ? "text-slate-400 line-through" : "text-slate-800"}`}
      >
        {chore.notes && <p class="truncate text-xs text-slate-400">{chore.notes}</p>}
      </RowText>
      <span class="shrink-0 text-sm font-bold text-amber-700">+{pointsOf(chore)}</span>
      <RowActions class={HOVER_ACTIONS} {...actions.row(chore)} describedBy={`due-${chore.id}`} />
    </li>
  );
}

function AllChores({ doc, actions, addButton }: { doc: FamilyState; actions: Actions; addButton: ComponentChildren }) {
  return (
    <section aria-label="All chores">
      <Heading>All chores</Heading>
      {doc.chores.length === 0 ? (
        <EmptyState
          icon="check"
          title="No chores yet"
          body='Try "Make the bed" daily or "Take out the trash" on weekends.'
          action={addButton}
        />
      ) : (
        <Card class="px-4 py-1">
          <ul class="divide-y divide-slate-100">
            {doc.chores.map((chore) => (
              <li key={chore.id} class="group flex items-center gap-3 py-2.5">
                <Avatar member={memberById(doc, chore.assigneeId)} size={8} />
                <RowText
                  id={`chore-${chore.id}`}
                  name={chore.title}
                  nameClass="truncate text-sm font-medium text-slate-800"
                >
                  <p class="truncate text-xs text-slate-500">{choreLine(chore)}</p>
                </RowText>
                <RowActions class={HOVER_ACTIONS} {...actions.row(chore)} describedBy={`chore-${chore.id}`} />
              </li>
            ))}
          </ul>
        </Card>
      )}
    </section>
  );
}
