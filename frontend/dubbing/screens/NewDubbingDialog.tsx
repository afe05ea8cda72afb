// The New dubbing dialog: a video, its audio track, the two languages, where the dialogue and
// the translation come from, and the rights notice until the user has confirmed it once.
import { useState } from "react";
import { useNavigate } from "react-router";
import { failureText } from "../../shell/bridge/bridge";
import { dialogs } from "../../shell/bridge/pageServices";
import { AddButton, Button, Checkbox, Field, fileName, Modal, Notice, Select } from "../../shell/kit";
import { languageName, languageOptions } from "../../shell/languages";
import { describeAudioTrack } from "../../media/audioTracks";
import { scanVideoFile } from "../../media/mediaCommands";
import { subtitleExtensions, videoExtensions } from "../../media/mediaKinds";
import {
  acknowledgeDubbingRights,
  canCreate,
  choicesForVideo,
  createFromChoices,
  RIGHTS_TEXT,
  RIGHTS_TITLE,
  type DialogueSource,
  type NewDubbingChoices,
  type TranslationSource,
} from "../newDubbing";
import { DubbingRuntimeCard } from "./DubbingRuntimeCard";

export interface NewDubbingDialogProps {
  open: boolean;
  onClose: () => void;
  /** The home screen keeps the choices while it is open. */
  choices: NewDubbingChoices;
  onChoices: (next: NewDubbingChoices) => void;
  /** The rights notice was confirmed before this dialog opened. */
  acknowledged: boolean;
}

export function NewDubbingDialog({ open, onClose, choices, onChoices, acknowledged }: NewDubbingDialogProps) {
  const navigate = useNavigate();
  const [scanning, setScanning] = useState(false);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (fields: Partial<NewDubbingChoices>) => onChoices({ ...choices, ...fields });

  const chooseVideo = async () => {
    const picked = await dialogs.open({ multiple: false, filters: [{ name: "Video", extensions: [...videoExtensions] }] });
    if (!picked || picked.length === 0) return;
    setScanning(true);
    setError(null);
    try {
      onChoices(choicesForVideo(choices, await scanVideoFile(picked[0])));
    } catch (failure) {
      onChoices({ ...choices, video: null });
      setError(failureText(failure));
    } finally {
      setScanning(false);
    }
  };

  const chooseSubtitles = async (field: "dialogueFile" | "translationFile") => {
    const picked = await dialogs.open({ multiple: false, defaultPath: choices.video?.info.path, filters: [{ name: "Subtitles", extensions: [...subtitleExtensions] }] });
    if (picked && picked.length > 0) set({ [field]: picked[0] });
  };

  const create = async () => {
    if (!canCreate(choices, acknowledged) || creating) return;
    setCreating(true);
    setError(null);
    try {
      const project = await createFromChoices(choices);
      if (!acknowledged) acknowledgeDubbingRights();
      onClose();
      navigate(`/dubbing/${project.id}`);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setCreating(false);
    }
  };

  const video = choices.video;
  const targetName = languageName(choices.targetLanguage);
  const translationHint =
    choices.translation === "ai"
      ? "The lines are translated with the same AI translation as on the Translate screen, using your own AI provider key."
      : choices.dialogue === "transcribe"
        ? "The lines and their timing come from this file, so the audio is not transcribed."
        : "Each subtitle goes to the dialogue line it overlaps most.";

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="lg"
      title="New dubbing"
      description="Dub a video into another language, in the original voices, on this computer."
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" icon="add" loading={creating} disabled={!canCreate(choices, acknowledged)} onClick={() => void create()}>
            Create dubbing
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <DubbingRuntimeCard />
        <Field label="Video" hint={video ? video.info.filename || fileName(video.info.path) : "The picture is never changed; the dub is added as a new audio track."}>
          <div>
            <AddButton kind="videos" loading={scanning} onClick={() => void chooseVideo()} />
          </div>
        </Field>
        {video && (
          <>
            <Field label="Audio track" htmlFor="dub-track">
              <Select
                id="dub-track"
                value={String(choices.audioTrack)}
                onChange={(event) => set({ audioTrack: Number(event.target.value) })}
                options={video.audio_tracks.map((track, position) => ({ value: String(position), label: describeAudioTrack(track, position) }))}
              />
            </Field>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Spoken language" htmlFor="dub-source">
                <Select id="dub-source" value={choices.sourceLanguage} onChange={(event) => set({ sourceLanguage: event.target.value })} options={languageOptions} />
              </Field>
              <Field label="Dub into" htmlFor="dub-target">
                <Select id="dub-target" value={choices.targetLanguage} onChange={(event) => set({ targetLanguage: event.target.value })} options={languageOptions} />
              </Field>
            </div>
            {choices.sourceLanguage === choices.targetLanguage && <Notice tone="warning">Choose two different languages.</Notice>}
            <Field
              label="Dialogue"
              htmlFor="dub-dialogue"
              hint={choices.dialogue === "subtitle" ? "The lines and their timing come from this file, in the spoken language." : "The audio is transcribed with Whisper when you start. Edit the lines afterwards if you like."}
            >
              <Select
                id="dub-dialogue"
                value={choices.dialogue}
                onChange={(event) => set({ dialogue: event.target.value as DialogueSource })}
                options={[
                  { value: "transcribe", label: "Transcribe the audio" },
                  { value: "subtitle", label: "Use a subtitle file" },
                ]}
              />
              {choices.dialogue === "subtitle" && <FilePick path={choices.dialogueFile} onPick={() => void chooseSubtitles("dialogueFile")} />}
            </Field>
            <Field label="Translation" htmlFor="dub-translation" hint={translationHint}>
              <Select
                id="dub-translation"
                value={choices.translation}
                onChange={(event) => set({ translation: event.target.value as TranslationSource })}
                options={[
                  { value: "ai", label: "Translate with AI" },
                  { value: "file", label: `Use a subtitle file in ${targetName}` },
                ]}
              />
              {choices.translation === "file" && <FilePick path={choices.translationFile} onPick={() => void chooseSubtitles("translationFile")} />}
            </Field>
          </>
        )}
        {!acknowledged && (
          <Notice tone="info" title={RIGHTS_TITLE}>
            <p>{RIGHTS_TEXT}</p>
            <Checkbox className="mt-2" label="I have the rights and permission for this material" checked={choices.rightsTicked} onChange={(event) => set({ rightsTicked: event.target.checked })} />
          </Notice>
        )}
        {error && <Notice tone="danger">{error}</Notice>}
      </div>
    </Modal>
  );
}

function FilePick({ path, onPick }: { path: string | null; onPick: () => void }) {
  return (
    <div className="mt-2 flex min-w-0 items-center gap-2">
      <AddButton kind="subtitles" size="sm" onClick={onPick} />
      {path && <span className="min-w-0 truncate text-sm text-slate-600 dark:text-slate-300">{fileName(path)}</span>}
    </div>
  );
}
