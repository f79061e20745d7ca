import { useEffect, useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { downloadText } from "../kit/download";
import { Modal } from "../kit/Modal";
import type { Update } from "../state/holder";
import type { DocumentStorage, SnapshotInfo } from "../state/storage";
import type { FamilyState } from "../state/types";
import { checkImport, exportFileName, importedDocument, sectionCounts, snapshotLabel } from "./familyData";

interface Props {
  open: boolean;
  onClose: () => void;
  doc: FamilyState;
  update: Update;
  storage: DocumentStorage;
}

/** A document read from a file or a snapshot, waiting for the user's word before it replaces theirs. */
interface Candidate {
  source: string;
  doc: FamilyState;
  setAside: number;
}

/** Export and import of the whole family document, and the snapshots an import can go back to. */
export function FamilyDataDialog({ open, onClose, doc, update, storage }: Props) {
  const [candidate, setCandidate] = useState<Candidate | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [snapshots, setSnapshots] = useState<SnapshotInfo[]>([]);

  useEffect(() => {
    if (!open) return;
    setCandidate(null);
    setError("");
    let current = true;
    storage.snapshots().then(
      (list) => current && setSnapshots(list),
      () => current && setSnapshots([]),
    );
    return () => {
      current = false;
    };
  }, [open, storage]);

  const consider = (source: string, text: string) => {
    const checked = checkImport(text);
    if (checked.ok) {
      setError("");
      setCandidate({ source, doc: checked.doc, setAside: checked.setAside });
    } else {
      setCandidate(null);
      setError(checked.error);
    }
  };

  const chooseFile = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    try {
      consider(file.name, await file.text());
    } catch {
      setError("This file could not be read.");
    }
  };

  const restore = async (id: string) => {
    try {
      consider(snapshotLabel(id), await storage.readSnapshot(id));
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  };

  const replace = async () => {
    if (!candidate) return;
    setBusy(true);
    try {
      await storage.keepBeforeImport();
      update((current) => importedDocument(current, candidate.doc));
      onClose();
    } catch (failure) {
      setError(`Nothing was replaced: ${failure instanceof Error ? failure.message : String(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  if (candidate) {
    return (
      <Modal
        open={open}
        onClose={() => setCandidate(null)}
        title="Replace your family data?"
        footer={
          <>
            <Button variant="ghost" onClick={() => setCandidate(null)}>
              Cancel
            </Button>
            <Button variant="danger" disabled={busy} onClick={() => void replace()}>
              Replace my family data
            </Button>
          </>
        }
      >
        <p class="text-sm text-slate-600">
          <span class="font-medium text-slate-900">{candidate.source}</span> holds:
        </p>
        <dl data-import-counts class="mt-3 grid grid-cols-2 gap-x-6 gap-y-1 text-sm">
          {sectionCounts(candidate.doc).map(({ label, count }) => (
            <div key={label} class="flex justify-between border-b border-slate-100 py-1">
              <dt class="text-slate-600">{label}</dt>
              <dd class="font-medium tabular-nums text-slate-900">{count}</dd>
            </div>
          ))}
        </dl>
        {candidate.setAside > 0 && (
          <p class="mt-3 text-xs text-amber-700">
            Some entries in it could not be read and will be left out or corrected ({candidate.setAside}).
          </p>
        )}
        <p class="mt-3 text-sm text-slate-600">
          It replaces everything on this device. A snapshot of your current data is kept first, so you can go back.
        </p>
        {error && (
          <p role="alert" class="mt-2 text-xs text-rose-600">
            {error}
          </p>
        )}
      </Modal>
    );
  }

  return (
    <Modal open={open} onClose={onClose} title="Family data">
      <div class="flex flex-col gap-4">
        <section>
          <h3 class="text-sm font-semibold text-slate-900">Export family data</h3>
          <p class="mt-1 text-xs text-slate-500">Everything on this device, in one JSON file.</p>
          <Button
            variant="soft"
            class="mt-2"
            onClick={() => downloadText(exportFileName(new Date()), "application/json", JSON.stringify(doc))}
          >
            Export family data
          </Button>
        </section>
        <section>
          <h3 class="text-sm font-semibold text-slate-900">Import family data</h3>
          <p class="mt-1 text-xs text-slate-500">Replaces the data on this device with a file exported before.</p>
          <label class="mt-2 inline-flex cursor-pointer items-center rounded-xl border border-slate-200 bg-white px-3.5 py-2 text-sm font-medium text-slate-700 hover:bg-slate-50">
            Import family data
            <input
              type="file"
              accept=".json,application/json"
              class="sr-only"
              onChange={(event) => void chooseFile(event.currentTarget)}
            />
          </label>
        </section>
        {snapshots.length > 0 && (
          <section>
            <h3 class="text-sm font-semibold text-slate-900">Snapshots</h3>
            <p class="mt-1 text-xs text-slate-500">Copies this device kept of your data.</p>
            <ul class="mt-2 flex flex-col gap-1">
              {snapshots.map((snapshot) => (
                <li key={snapshot.id} class="flex items-center justify-between gap-3 text-sm">
                  <span class="text-slate-700">{snapshotLabel(snapshot.id)}</span>
                  <Button variant="ghost" onClick={() => void restore(snapshot.id)}>
                    Restore
                  </Button>
                </li>
              ))}
            </ul>
          </section>
        )}
        {error && (
          <p role="alert" class="text-xs text-rose-600">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
