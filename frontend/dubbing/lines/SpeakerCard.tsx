// One speaker of the project: its character name, its lines, its voice sample (played, taken
// from or saved to the voice library), the sample's warnings, and a merge into another speaker.
import { useEffect, useState } from "react";
import { Button, Card, cx, IconButton, Notice, Select, TextInput } from "../../shell/kit";
import { useVoiceLibrary } from "../../voices/voiceLibraryStore";
import { linkedLibraryVoice, newerLibrarySample } from "../libraryLinks";
import { isChosenReference, referenceLengthSec } from "../voiceSamples";
import { formatSeconds, type SpeakerSummary } from "../views";

export interface SpeakerCallbacks {
  onRename: (speakerId: string, name: string) => void;
  onMerge: (speakerId: string, targetId: string) => void;
  onPlayReference: (speakerId: string, filePath: string) => void;
  onStop: () => void;
  onSaveToLibrary: (speakerId: string) => void;
  onChooseLibraryVoice: (speakerId: string) => void;
  onTakeNewerSample: (speakerId: string) => void;
  onSplitSelected: () => void;
  onDetectAgain: () => void;
  onNamesFromSubtitles: () => void;
  onFilter: (speakerId: string | null) => void;
}

export interface SpeakerCardProps {
  summary: SpeakerSummary;
  others: readonly SpeakerSummary[];
  playing: boolean;
  active: boolean;
  callbacks: SpeakerCallbacks;
  onFilter: () => void;
}

export function SpeakerCard({ summary, others, playing, active, callbacks, onFilter }: SpeakerCardProps) {
  const { speaker, name, lines, reference, warnings } = summary;
  const { library } = useVoiceLibrary();
  const stored = speaker.characterName ?? "";
  const [draft, setDraft] = useState(stored);
  useEffect(() => setDraft(stored), [stored]);
  const linked = reference ? linkedLibraryVoice(reference, library) : null;
  const newer = reference ? newerLibrarySample(reference, library) : null;
  const fromLibrary = reference?.library !== undefined;
  return (
    <Card padding="sm" className={cx("flex flex-col gap-2", active && "border-blue-500 ring-1 ring-blue-500")}>
      <div className="flex items-center gap-1">
        <TextInput
          aria-label="Character name"
          inputSize="sm"
          placeholder={name}
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") event.currentTarget.blur();
          }}
          onBlur={() => {
            if (draft.trim() !== stored) callbacks.onRename(speaker.id, draft);
          }}
        />
        <IconButton icon="filter_list" variant={active ? "secondary" : "ghost"} label={active ? "Show all lines" : `Show only ${name}'s lines`} onClick={onFilter} />
      </div>
      <div className="text-xs text-slate-600 dark:text-slate-300">
        {lines} {lines === 1 ? "line" : "lines"}
      </div>
      {reference ? (
        <div className="flex items-center gap-2 text-xs">
          {playing ? (
            <IconButton icon="stop" variant="secondary" label="Stop" onClick={callbacks.onStop} />
          ) : (
            <IconButton icon="play_arrow" variant="secondary" label="Play voice sample" onClick={() => callbacks.onPlayReference(speaker.id, reference.filePath)} />
          )}
          <span>
            {fromLibrary ? `${reference.library!.name}, from the voice library` : "Voice sample"}, {formatSeconds(referenceLengthSec(reference))}
            {isChosenReference(reference) && !fromLibrary ? " (chosen by you)" : ""}
          </span>
        </div>
      ) : (
        <p className="text-xs text-slate-600 dark:text-slate-300">No voice sample yet. Dubbing picks one, or use a line&apos;s &quot;Use as voice sample&quot; button.</p>
      )}
      {linked && newer && (
        <Notice
          tone="info"
          action={
            <Button size="xs" icon="sync" onClick={() => callbacks.onTakeNewerSample(speaker.id)}>
              Use the newer sample
            </Button>
          }
        >
          The voice library has a newer sample of {reference!.library!.name}.
        </Notice>
      )}
      <div className="flex flex-wrap gap-1">
        <Button size="xs" icon="library_music" onClick={() => callbacks.onChooseLibraryVoice(speaker.id)}>
          Library voice
        </Button>
        {reference && !fromLibrary && (
          <Button size="xs" variant="ghost" icon="bookmark_add" onClick={() => callbacks.onSaveToLibrary(speaker.id)}>
            Save to library
          </Button>
        )}
      </div>
      {warnings.map((warning) => (
        <Notice key={warning} tone="warning">
          {warning}
        </Notice>
      ))}
      {others.length > 0 && (
        <Select
          aria-label={`Merge ${name} into another speaker`}
          selectSize="sm"
          value=""
          placeholder="Merge into…"
          options={others.map((other) => ({ value: other.speaker.id, label: other.name }))}
          onChange={(event) => {
            if (event.target.value !== "") callbacks.onMerge(speaker.id, event.target.value);
          }}
        />
      )}
    </Card>
  );
}
