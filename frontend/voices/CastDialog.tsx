// Creates, renames, fills or deletes a cast, a named group of library voices.
import { useId, useMemo, useState } from "react";
import { askConfirm, Button, Field, Modal, Notice, TextInput } from "../shell/kit";
import { voiceLibraryDeleteCast, voiceLibrarySaveCast, type LibraryCast, type LibraryView } from "./voiceLibraryClient";
import { voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";
import { TickList } from "./TickList";
import { useLibraryChange } from "./useLibraryChange";

export interface CastDialogProps {
  /** The cast to edit, or null for a new one. */
  cast: LibraryCast | null;
  library: LibraryView;
  onClose: () => void;
  store?: VoiceLibraryStore;
}

export function CastDialog({ cast, library, onClose, store = voiceLibraryStore }: CastDialogProps) {
  const [title] = useState(cast ? `Edit ${cast.name}` : "New cast");
  const [name, setName] = useState(cast?.name ?? "");
  const [memberIds, setMemberIds] = useState<string[]>(() => [...(cast?.voiceIds ?? [])]);
  const { busy, error, run } = useLibraryChange(store);
  const nameId = useId();
  const voices = useMemo(() => [...library.voices].sort((a, b) => a.name.localeCompare(b.name)), [library.voices]);

  const remove = async (existing: LibraryCast) => {
    const confirmed = await askConfirm(
      `Delete the cast ${existing.name}?`,
      "Only the grouping is deleted; its voices stay in the library.",
      "Delete cast",
    );
    if (confirmed) await run(() => voiceLibraryDeleteCast(existing.id), onClose);
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={title}
      footer={
        <>
          {cast && (
            <Button variant="ghost" tone="danger" icon="delete" className="mr-auto" disabled={busy} onClick={() => void remove(cast)}>
              Delete cast
            </Button>
          )}
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button
            variant="primary"
            icon="check"
            loading={busy}
            disabled={name.trim() === ""}
            onClick={() => void run(() => voiceLibrarySaveCast(cast?.id ?? null, name, memberIds), onClose)}
          >
            Save
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <Field label="Name" htmlFor={nameId}>
          <TextInput id={nameId} value={name} maxLength={100} placeholder="e.g. Top Gun" onChange={(event) => setName(event.target.value)} />
        </Field>
        <Field label="Voices">
          <TickList items={voices} ids={memberIds} onChange={setMemberIds} className="flex max-h-64 flex-col gap-1 overflow-y-auto" />
        </Field>
        {error !== null && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}
