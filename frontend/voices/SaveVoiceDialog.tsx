// Stores a WAV file in the voice library: as the first sample of a new voice or as another
// sample of a voice already there, optionally adding the voice to a cast (a new one if asked).
import { useId, useState } from "react";
import { Button, Checkbox, Field, Modal, Notice, Select, TextInput } from "../shell/kit";
import { useStartOver } from "../shell/useStartOver";
import {
  voiceLibraryAddSample,
  voiceLibrarySaveCast,
  VOICE_ORIGIN_OPTIONS,
  type AddedSample,
  type AddSampleRequest,
  type VoiceOrigin,
} from "./voiceLibraryClient";
import { useVoiceLibrary, voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";
import { useLibraryChange } from "./useLibraryChange";

/** The choice value of a voice or cast still to be made. */
const NEW = "__new";

export interface SaveVoiceDialogProps {
  open: boolean;
  onClose: () => void;
  /** The WAV file to store, or null when there is none yet. */
  samplePath: string | null;
  defaultName: string;
  defaultOrigin: VoiceOrigin;
  /** Stored as the sample's label. */
  label: string;
  /** A library voice to add the sample to; a new voice when absent. */
  voiceId?: string | null;
  onSaved?: (added: AddedSample) => void;
  store?: VoiceLibraryStore;
}

interface Form {
  target: string;
  name: string;
  origin: VoiceOrigin;
  cast: string;
  newCastName: string;
  speaking: boolean;
}

export function SaveVoiceDialog({ open, onClose, samplePath, defaultName, defaultOrigin, label, voiceId, onSaved, store = voiceLibraryStore }: SaveVoiceDialogProps) {
  const { library } = useVoiceLibrary(store);
  const initial = (): Form => ({ target: voiceId ?? NEW, name: defaultName, origin: defaultOrigin, cast: "", newCastName: "", speaking: true });
  const [form, setForm] = useState<Form>(initial);
  const { busy: saving, error, run, reset } = useLibraryChange(store);
  const ids = { target: useId(), name: useId(), origin: useId(), cast: useId(), castName: useId() };

  // The form starts over on each opening and when the caller's defaults change.
  useStartOver(open ? JSON.stringify([voiceId ?? null, defaultName, defaultOrigin]) : null, () => {
    setForm(initial());
    reset();
  });

  const edit = (part: Partial<Form>) => setForm((current) => ({ ...current, ...part }));
  const isNew = form.target === NEW;
  const canSave = samplePath !== null && (!isNew || form.name.trim() !== "") && (form.cast !== NEW || form.newCastName.trim() !== "");

  const save = async (path: string) => {
    const { target, name, origin, cast, newCastName, speaking } = form;
    await run(
      async () => {
        const castIds = cast === NEW ? [(await voiceLibrarySaveCast(null, newCastName, [])).id] : cast === "" ? [] : [cast];
        const request: AddSampleRequest = target === NEW ? { name, origin, label, castIds } : { voiceId: target, label, castIds, makeSpeaking: speaking };
        return voiceLibraryAddSample(path, request);
      },
      (added) => {
        onSaved?.(added);
        onClose();
      },
    );
  };

  const voices = library?.voices ?? [];
  const casts = library?.casts ?? [];

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="md"
      title="Save to the voice library"
      description="The voice library is kept on this computer, so a voice sounds the same in every video you dub."
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" icon="bookmark_add" loading={saving} disabled={!canSave} onClick={() => samplePath !== null && void save(samplePath)}>
            Save voice
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {voices.length > 0 && (
          <Field label="Save as" htmlFor={ids.target}>
            <Select
              id={ids.target}
              value={form.target}
              options={[{ value: NEW, label: "A new voice" }, ...voices.map((voice) => ({ value: voice.id, label: `Another sample of ${voice.name}` }))]}
              onChange={(event) => edit({ target: event.target.value })}
            />
          </Field>
        )}
        {isNew ? (
          <>
            <Field
              label="Name"
              hint="The actor or the character, e.g. “Meryl Streep”. A speaker of the same name is offered this voice first."
              htmlFor={ids.name}
            >
              <TextInput id={ids.name} value={form.name} maxLength={100} onChange={(event) => edit({ name: event.target.value })} />
            </Field>
            <Field label="Whose voice is it?" hint="Shown again whenever the voice is shared." htmlFor={ids.origin}>
              <Select id={ids.origin} options={VOICE_ORIGIN_OPTIONS} value={form.origin} onChange={(event) => edit({ origin: event.target.value as VoiceOrigin })} />
            </Field>
          </>
        ) : (
          <Checkbox
            label="Speak dubbed lines from this sample"
            hint="Otherwise it is kept beside the voice's current sample, which keeps speaking."
            checked={form.speaking}
            onChange={(event) => edit({ speaking: event.target.checked })}
          />
        )}
        <Field label="Add to a cast" hint="Optional. A cast groups voices, e.g. a series, and narrows the list when you choose a voice." htmlFor={ids.cast}>
          <Select
            id={ids.cast}
            value={form.cast}
            options={[{ value: "", label: "No cast" }, ...casts.map((cast) => ({ value: cast.id, label: cast.name })), { value: NEW, label: "New cast…" }]}
            onChange={(event) => edit({ cast: event.target.value })}
          />
        </Field>
        {form.cast === NEW && (
          <Field label="Cast name" htmlFor={ids.castName}>
            <TextInput id={ids.castName} value={form.newCastName} maxLength={100} placeholder="e.g. Top Gun" onChange={(event) => edit({ newCastName: event.target.value })} />
          </Field>
        )}
        {error !== null && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}
