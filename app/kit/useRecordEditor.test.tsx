// @vitest-environment happy-dom
import { render } from "preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { removeById, upsertById } from "../state/lists";
import type { Change, FamilyState, Member } from "../state/types";
import { type OpenRecordProps, type RecordEditor, type RecordEditorOptions, useRecordEditor } from "./useRecordEditor";

// The editor knows nothing of members; plain list changes stand in for a feature's own.
const saveMember = (doc: FamilyState, member: Member): FamilyState => ({
  ...doc,
  members: upsertById(doc.members, member),
});
const removeMember = (doc: FamilyState, id: string): FamilyState => ({ ...doc, members: removeById(doc.members, id) });

const ada: Member = { id: "m1", name: "Ada", role: "parent", age: "", color: "#6366f1" };
const bo: Member = { id: "m2", name: "Bo", role: "kid", age: "7", color: "#10b981" };

const root = document.createElement("div");
document.body.append(root);
afterEach(() => act(() => render(null, root)));

/** Mounts a screen using the editor over the members; the document lives in `family.doc`. */
function mount(doc: FamilyState, options: RecordEditorOptions = {}) {
  const family = { doc, editor: null as RecordEditor<Member> | null, opened: null as OpenRecordProps<Member> | null };
  const update = (change: Change) => {
    family.doc = typeof change === "function" ? change(family.doc) : change;
  };
  function Dialog(opened: OpenRecordProps<Member>) {
    family.opened = opened;
    // A dialog's working copy is taken when it mounts, so another record must mount it afresh.
    const [draft] = useState(opened.record.name);
    return <p data-draft>{draft}</p>;
  }
  function Screen() {
    const editor = useRecordEditor(update, (d) => d.members, saveMember, removeMember, options);
    family.editor = editor;
    family.opened = null;
    return <div>{editor.dialog(Dialog)}</div>;
  }
  const draw = () => act(() => render(<Screen />, root));
  draw();
  const editor = () => {
    if (!family.editor) throw new Error("not mounted");
    return family.editor;
  };
  return { family, draw, editor };
}

const button = (text: string) => {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found;
};

describe("the list-and-record editor", () => {
  it("opens one record at a time, telling a new record from a stored one, and closes", () => {
    const { family, editor } = mount({ ...defaultFamilyState(), members: [ada] });
    expect(family.opened).toBeNull();
    act(() => editor().open(ada));
    expect(family.opened).toMatchObject({ record: ada, isNew: false });
    act(() => editor().openNew(bo));
    expect(family.opened).toMatchObject({ record: bo, isNew: true });
    expect(root.querySelector("[data-draft]")?.textContent).toBe("Bo");
    act(() => family.opened?.onClose());
    expect(family.opened).toBeNull();
    expect(family.doc.members).toEqual([ada]);
  });

  it("saves only what the dialog changed onto the record as it is now, then closes", () => {
    const { family, editor } = mount({ ...defaultFamilyState(), members: [ada] });
    act(() => editor().open(ada));
    // Another device renames Ada while the dialog is open.
    family.doc = { ...family.doc, members: [{ ...ada, name: "Ada L." }] };
    act(() => family.opened?.onSave({ ...ada, age: "41" }));
    expect(family.doc.members).toEqual([{ ...ada, name: "Ada L.", age: "41" }]);
    expect(family.opened).toBeNull();
  });

  it("adds a new record on save", () => {
    const { family, editor } = mount({ ...defaultFamilyState(), members: [ada] });
    act(() => editor().openNew(bo));
    act(() => family.opened?.onSave({ ...bo, age: "8" }));
    expect(family.doc.members).toEqual([ada, { ...bo, age: "8" }]);
  });

  it("removes at once when no question is asked", () => {
    const { family, editor } = mount({ ...defaultFamilyState(), members: [ada, bo] });
    act(() => editor().remove(ada));
    expect(family.doc.members).toEqual([bo]);
  });

  it("asks first where a question is given, and removes only on the confirming answer", async () => {
    const confirm = { question: "Remove this member?", label: "Remove" };
    const { family, editor } = mount({ ...defaultFamilyState(), members: [ada, bo] }, { confirm });
    act(() => editor().remove(ada));
    expect(document.body.textContent).toContain("Remove this member?");
    expect(family.doc.members).toEqual([ada, bo]);
    await act(async () => button("Cancel").click());
    expect(family.doc.members).toEqual([ada, bo]);

    act(() => editor().remove(ada));
    await act(async () => button("Remove").click());
    expect(family.doc.members).toEqual([bo]);
  });

  it("keeps its handlers from drawing to drawing, for memoised rows", () => {
    const { draw, editor } = mount({ ...defaultFamilyState(), members: [ada] });
    const first = editor();
    act(() => first.open(ada));
    draw();
    expect(editor().open).toBe(first.open);
    expect(editor().openNew).toBe(first.openNew);
    expect(editor().remove).toBe(first.remove);
  });
});
