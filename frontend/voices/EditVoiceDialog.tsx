// Changes a voice's name, origin, notes and the casts it belongs to.
import { useId, useState } from "react";
import { Button, Field, Modal, Notice, Select, TextArea, TextInput } from "../shell/kit";
import { castsOfVoice, voiceLibraryEditVoice, VOICE_ORIGIN_OPTIONS, type LibraryView, type LibraryVoice, type VoiceOrigin } from "./voiceLibraryClient";
import { voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";
import { TickList } from "./TickList";
import { useLibraryChange } from "./useLibraryChange";

export interface EditVoiceDialogProps {
  voice: LibraryVoice;
  library: LibraryView;
  onClose: () => void;
  store?: VoiceLibraryStore;
}

export function EditVoiceDialog({ voice, library, onClose, store = voiceLibraryStore }: EditVoiceDialogProps) {
  const [title] = useState(`Edit ${voice.name}`);
  const [name, setName] = useState(voice.name);
  const [notes, setNotes] = useState(voice.notes);
  const [origin, setOrigin] = useState<VoiceOrigin>(voice.origin);
  const [castIds, setCastIds] = useState(() => castsOfVoice(library, voice.id).map((cast) => cast.id));
  const { busy: saving, error, run } = useLibraryChange(store);
  const ids = { name: useId(), origin: useId(), notes: useId() };

  const save = () => run(() => voiceLibraryEditVoice({ voiceId: voice.id, name, notes, origin, castIds }), onClose);

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={title}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" icon="check" loading={saving} disabled={name.trim() === ""} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <Field label="Name" htmlFor={ids.name}>
          <TextInput id={ids.name} value={name} maxLength={100} onChange={(event) => setName(event.target.value)} />
        </Field>
        <Field label="Whose voice is it?" hint="Shown again whenever the voice is shared." htmlFor={ids.origin}>
          <Select id={ids.origin} options={VOICE_ORIGIN_OPTIONS} value={origin} onChange={(event) => setOrigin(event.target.value as VoiceOrigin)} />
        </Field>
        <Field label="Notes" hint="For you, e.g. who agreed to it and when, or which film the samples are from." htmlFor={ids.notes}>
          <TextArea id={ids.notes} rows={3} maxLength={2000} value={notes} onChange={(event) => setNotes(event.target.value)} />
        </Field>
        {library.casts.length > 0 && (
          <Field label="Casts">
            <TickList items={library.casts} ids={castIds} onChange={setCastIds} />
          </Field>
        )}
        {error !== null && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}
