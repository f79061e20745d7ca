import { Field } from "../kit/Field";
import { INVITE_CODE_LENGTH } from "./households";

interface Props {
  value: string;
  onChange: (code: string) => void;
  onEnter?: () => void;
}

/**
 * What the field keeps of typed or pasted text: upper case, at most six characters. Codes hold no
 * white space, so it is dropped first: a code pasted from an e-mail with a space in front would
 * otherwise lose its last character to the limit.
 */
function codeOf(text: string): string {
  return text.replace(/\s+/g, "").toUpperCase().slice(0, INVITE_CODE_LENGTH);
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
        placeholder="ABC123"
        value={value}
        onInput={(e) => {
          const input = e.currentTarget;
          const code = codeOf(input.value);
          // Written back at once (keeping the caret), so a lower-case letter never shows even for a moment.
          if (input.value !== code) {
            const caret = codeOf(input.value.slice(0, input.selectionStart ?? input.value.length)).length;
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
