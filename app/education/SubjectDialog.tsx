import { ColorSwatches } from "../kit/ColorSwatches";
import { TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { CHART_COLORS } from "../state/palette";
import type { Subject } from "../state/types";
import { canSaveSubject } from "./education";

type Props = RecordDialogProps<Subject>;

export function SubjectDialog({ record: subject, onSave, onClose }: Props) {
  const draft = useDraft<Subject>(subject);

  return (
    <EditDialog
      title={subject.name ? "Edit subject" : "New subject"}
      canSave={canSaveSubject(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <TextField draft={draft} name="name" label="Subject" placeholder="Math, Reading, Science…" />
      <Field label="Color" group>
        <ColorSwatches colors={CHART_COLORS} value={draft.value.color} onChange={(color) => draft.change({ color })} />
      </Field>
    </EditDialog>
  );
}
