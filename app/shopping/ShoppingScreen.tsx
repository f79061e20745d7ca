import { useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { announce } from "../kit/announce";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { useConfirm } from "../kit/ConfirmDialog";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import { HOVER_ACTIONS, RowActions } from "../kit/RowActions";
import { RowText } from "../kit/RowText";
import type { ScreenProps } from "../kit/screen";
import { TickButton } from "../kit/TickButton";
import { memberById } from "../state/lookups";
import type { FamilyState, ShoppingCategory, ShoppingItem } from "../state/types";
import {
  addShoppingItem,
  clearPurchased,
  openGroups,
  purchasedItems,
  removeShoppingItem,
  SHOPPING_CATEGORIES,
  togglePurchased,
} from "./shopping";

const CLEAR_QUESTION = "Remove all checked items?";
export function ShoppingScreen({ doc, update }: ScreenProps) {
  // The add row's choices last while the screen is shown; only the text is cleared by adding.
  const [text, setText] = useState("");
  const [category, setCategory] = useState<ShoppingCategory>("groceries");
  const [addedById, setAddedById] = useState(() => doc.members[0]?.id ?? "");
  const [confirmDialog, ask] = useConfirm();

  const hasMembers = doc.members.length > 0;
  const groups = openGroups(doc);
  const purchased = purchasedItems(doc);

  const add = () => {
    if (text.trim() === "") return;
    const now = new Date();
    update((d) => addShoppingItem(d, { name: text, category, addedById: hasMembers ? addedById : undefined }, now));
    announce(`Added ${text.trim()}`);
    setText("");
  };
  const remove = (item: ShoppingItem) => {
    update((d) => removeShoppingItem(d, item.id));
    announce(`Removed ${item.name}`);
  };
  const toggle = (item: ShoppingItem) => {
    update((d) => togglePurchased(d, item.id));
    announce(item.purchased ? `${item.name} back on the list` : `Purchased ${item.name}`);
  };
  const rows = { doc, onToggle: toggle, onRemove: remove };
  const clear = async () => {
    if (!(await ask(CLEAR_QUESTION, "OK"))) return;
    update(clearPurchased);
    announce("Cleared purchased items");
  };

  return (
    <div>
      <PageHeader
        icon="wallet"
        title="Shopping"
        subtitle="Shared family list — anyone can add, anyone can check off."
        action={
          purchased.length > 0 && (
            <Button variant="neutral" onClick={clear}>
              <Icon name="trash" size={16} />
              Clear purchased
            </Button>
          )
        }
      />

      <Card class="mb-5 flex flex-col gap-2 p-3 sm:flex-row">
        <input
          class="input min-w-0 flex-1"
          type="text"
          aria-label="Item"
          value={text}
          placeholder='Add an item — e.g. "Milk", "Diapers", "Toilet paper"'
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.isComposing) add();
          }}
        />
        <select
          class="input sm:w-40 sm:shrink-0"
          aria-label="Category"
          value={category}
          onChange={(e) => setCategory(e.currentTarget.value as ShoppingCategory)}
        >
          {SHOPPING_CATEGORIES.map((c) => (
            <option key={c.id} value={c.id}>
              {c.emoji} {c.label}
            </option>
          ))}
        </select>
        {hasMembers && (
          <select
            class="input sm:w-40 sm:shrink-0"
            aria-label="Added by"
            value={addedById}
            onChange={(e) => setAddedById(e.currentTarget.value)}
          >
            <option value="">Anyone</option>
            {doc.members.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
          </select>
        )}
        <Button icon="plus" class="justify-center sm:shrink-0" onClick={add}>
          Add
        </Button>
      </Card>

      {doc.shopping.length === 0 ? (
        <EmptyState
          icon="wallet"
          title="The list is empty"
          body="Type an item above and hit Enter — it'll appear instantly for everyone in the family."
        />
      ) : (
        <div class="space-y-5">
          {groups.length === 0 ? (
            <EmptyState icon="check" title="All done!" body="Everything on the list is checked off. Nice work." />
          ) : (
            groups.map(({ category: info, items }) => (
              <section key={info.id} aria-label={info.label}>
                <h2 class="mb-2 text-xs font-bold tracking-widest text-slate-600 uppercase">
                  {info.emoji} {info.label} <span class="font-normal text-slate-400">({items.length})</span>
                </h2>
                <ItemList class="px-4 py-1" items={items} {...rows} />
              </section>
            ))
          )}

          {purchased.length > 0 && (
            <details>
              <summary class="cursor-pointer text-xs font-bold tracking-wide text-slate-500 uppercase select-none">
                Purchased ({purchased.length})
              </summary>
              <ItemList class="mt-2 px-4 py-1" items={purchased} {...rows} />
            </details>
          )}
        </div>
      )}

      {confirmDialog}
    </div>
  );
}

interface RowProps {
  doc: FamilyState;
  item: ShoppingItem;
  onToggle: (item: ShoppingItem) => void;
  onRemove: (item: ShoppingItem) => void;
}

function ItemList({
  items,
  class: className,
  ...row
}: Omit<RowProps, "item"> & { items: readonly ShoppingItem[]; class: string }) {
  return (
    <Card class={className}>
      <ul class="divide-y divide-slate-100">
        {items.map((item) => (
          <ItemRow key={item.id} item={item} {...row} />
        ))}
      </ul>
    </Card>
  );
}

const OPEN_TICK = "size-6 shrink-0 rounded-full border-2 border-slate-300 bg-white transition hover:border-brand-500";
const PURCHASED_TICK =
  "grid size-6 shrink-0 place-items-center rounded-full bg-emerald-500 text-white transition hover:bg-emerald-600";

/** An item still to buy, with who added it, or one bought, struck through. */
function ItemRow({ doc, item, onToggle, onRemove }: RowProps) {
  const nameId = `${item.purchased ? "purchased" : "open"}-${item.id}`;
  // Shown only while the adder is still a member of the family.
  const adder = memberById(doc, item.addedById);
  return (
    <li class="group flex items-center gap-3 py-2.5">
      <TickButton
        label={item.purchased ? "Unmark" : "Mark purchased"}
        describedBy={nameId}
        onClick={() => onToggle(item)}
        class={item.purchased ? PURCHASED_TICK : OPEN_TICK}
      >
        {item.purchased && <Icon name="check" size={14} />}
      </TickButton>
      {item.purchased ? (
        <p id={nameId} class="min-w-0 flex-1 truncate text-sm text-slate-400 line-through">
          {item.name}
        </p>
      ) : (
        <RowText id={nameId} name={item.name} nameClass="truncate text-sm font-medium text-slate-800">
          {adder && (
            <p class="mt-0.5 flex items-center gap-1.5 text-xs text-slate-400">
              <Avatar member={adder} size={4} />
              <span class="truncate">added by {adder.name}</span>
            </p>
          )}
        </RowText>
      )}
      <RowActions class={HOVER_ACTIONS} onDelete={() => onRemove(item)} deleteLabel="Remove" describedBy={nameId} />
    </li>
  );
}
