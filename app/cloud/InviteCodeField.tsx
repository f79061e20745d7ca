import { Field } from "../ui/Field";
import { INVITE_CODE_LENGTH } from "./households";

interface Props {
  value: string;
  onChange: (code: string) => void;
  onEnter?: () => void;
}

/** "Invite code": upper case as typed, at most six characters, set wide so it reads like a code. */
export function InviteCodeField({ value, onChange, onEnter }: Props) {
  return (
    <Field label="Invite code">
      <input
        class="input text-center font-bold tracking-[0.3em]"
        type="text"
        autoComplete="off"
        spellcheck={false}
        maxLength={INVITE_CODE_LENGTH}
        placeholder="ABC123"
        value={value}
        onInput={(e) => {
          const input = e.currentTarget;
          const code = input.value.toUpperCase().slice(0, INVITE_CODE_LENGTH);
          // Written back at once (keeping the caret), so a lower-case letter never shows even for a moment.
          if (input.value !== code) {
            const caret = input.selectionStart;
            input.value = code;
            input.setSelectionRange(caret, caret);
          }
          onChange(code);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") onEnter?.();
        }}
      />
    </Field>
  );
}
