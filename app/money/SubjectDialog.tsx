import { ColorSwatches } from "../kit/ColorSwatches";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { CHART_COLORS } from "../state/palette";
import type { Subject } from "../state/types";
import { canSaveSubject } from "./education";

interface Props {
  subject: Subject;
  onSave: (subject: Subject) => void;
  onClose: () => void;
}

export function SubjectDialog({ subject, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Subject>(subject);

  return (
    <EditDialog
      title={subject.name ? "Edit subject" : "New subject"}
      canSave={canSaveSubject(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Subject">
        <input
          class="input"
          type="text"
          value={draft.name}
          placeholder="Math, Reading, Science…"
          onInput={(e) => change({ name: e.currentTarget.value })}
        />
      </Field>
      <Field label="Color" group>
        <ColorSwatches colors={CHART_COLORS} value={draft.color} onChange={(color) => change({ color })} />
      </Field>
    </EditDialog>
  );
}
