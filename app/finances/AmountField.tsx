import { useState } from "preact/hooks";
import { NumberField } from "../kit/DraftFields";
import { numberFromField } from "./budget";

interface Props {
  label: string;
  /** The box's text when the dialog opens. */
  initial: string;
  onAmount: (amount: number) => void;
  placeholder?: string;
}

/**
 * A sum of money in a number box that keeps its own text, so a half-typed amount such as "12." or
 * "0.0" is not rewritten under the cursor; each edit hands on the number it reads as.
 */
export function AmountField({ label, initial, onAmount, placeholder }: Props) {
  const [text, setText] = useState(initial);
  return (
    <NumberField
      label={label}
      text={text}
      onText={(typed) => {
        setText(typed);
        onAmount(numberFromField(typed));
      }}
      min={0}
      step={0.01}
      placeholder={placeholder}
    />
  );
}
