import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ColorField, TextField } from "../kit/DraftFields";
import { CHART_COLORS } from "../state/palette";
import type { Subject } from "../state/types";
import { canSaveSubject } from "./education";

export function SubjectDialog(open: RecordDialogProps<Subject>) {
  return (
    <DraftDialog {...open} title={open.record.name ? "Edit subject" : "New subject"} canSave={canSaveSubject}>
      {(draft) => (
        <>
          <TextField draft={draft} name="name" label="Subject" placeholder="Math, Reading, Science…" />
          <ColorField draft={draft} colors={CHART_COLORS} />
        </>
      )}
    </DraftDialog>
  );
}
