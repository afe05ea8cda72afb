// Picks a library voice for a speaker of a dubbing project: the voices named like the speaker
// first, a search over voice and cast names, a cast filter, and each voice's sample to listen to.
import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { formatSeconds } from "../dubbing/views";
import type { ClipPlayer } from "../dubbing/lines/useClipPlayer";
import { failureText } from "../shell/bridge/bridge";
import { Button, ChoiceCard, EmptyState, IconButton, Modal, Notice } from "../shell/kit";
import { useStartOver } from "../shell/useStartOver";
import {
  castsOfVoice,
  counted,
  currentLibrarySample,
  filterVoices,
  voicesForSpeaker,
  VOICE_ORIGIN_LABELS,
  type LibraryView,
  type LibraryVoice,
} from "./voiceLibraryClient";
import { CastFilter, VoiceSearch } from "./VoiceFilters";
import { useVoiceLibrary, voiceLibraryStore, type VoiceLibraryStore } from "./voiceLibraryStore";

export interface ChooseVoiceDialogProps {
  open: boolean;
  onClose: () => void;
  speakerName: string;
  /** How many of the speaker's lines already have spoken audio. */
  spokenLines: number;
  player: ClipPlayer;
  /** Takes the chosen voice into the project; the dialog closes when it succeeds. */
  onChoose: (voice: LibraryVoice) => Promise<void>;
  store?: VoiceLibraryStore;
}

/** The player's key of a voice's current sample in the chooser. */
const playKey = (voice: LibraryVoice) => `lib:${voice.id}`;

/** The cast id when the library still has that cast, else none. */
export function effectiveCast(library: LibraryView | null, castId: string): string | null {
  return library?.casts.some((cast) => cast.id === castId) ? castId : null;
}

export function ChooseVoiceDialog({ open, onClose, speakerName, spokenLines, player, onChoose, store = voiceLibraryStore }: ChooseVoiceDialogProps) {
  const navigate = useNavigate();
  const { library, error: loadError } = useVoiceLibrary(store);
  const [castFilter, setCastFilter] = useState("");
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useStartOver(open ? "open" : null, () => {
    setSearch("");
    setError(null);
    setSelectedId(null);
  });

  const cast = effectiveCast(library, castFilter);
  const voices = useMemo(() => (library ? filterVoices(library, voicesForSpeaker(library, speakerName, cast), search) : []), [library, speakerName, cast, search]);

  useEffect(() => {
    const first = voices[0];
    if (open && selectedId === null && first && first.name.toLowerCase() === speakerName.toLowerCase()) setSelectedId(first.id);
  }, [open, selectedId, voices, speakerName]);

  const close = () => {
    player.stop();
    onClose();
  };

  const choose = async () => {
    const voice = library?.voices.find((candidate) => candidate.id === selectedId);
    if (!voice) return;
    setChoosing(true);
    setError(null);
    try {
      await onChoose(voice);
      close();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setChoosing(false);
    }
  };

  const empty = library !== null && library.voices.length === 0;
  const shownError = error ?? loadError ?? player.error;

  return (
    <Modal
      open={open}
      onClose={close}
      size="lg"
      title={`A voice for ${speakerName}`}
      description="The voice's sample is copied into this project, so later changes to the library never change this dub by themselves."
      footer={
        <>
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" icon="record_voice_over" loading={choosing} disabled={selectedId === null || empty} onClick={() => void choose()}>
            Use this voice
          </Button>
        </>
      }
    >
      {empty ? (
        <EmptyState
          icon="library_music"
          title="The voice library is empty"
          description="Save a speaker's voice from its card, or add recordings on the Voice library screen."
          actions={
            <Button icon="library_music" onClick={() => navigate("/dubbing/voices")}>
              Open the voice library
            </Button>
          }
        />
      ) : (
        <div className="flex flex-col gap-3">
          <div className="flex items-center gap-2">
            <div className="min-w-0 flex-1">
              <VoiceSearch value={search} onChange={setSearch} />
            </div>
            {library !== null && library.casts.length > 0 && (
              <CastFilter casts={library.casts} value={cast ?? ""} onChange={setCastFilter} />
            )}
          </div>
          <ul className="flex max-h-80 flex-col gap-1 overflow-y-auto" aria-label="Library voices">
            {library !== null && voices.length === 0 && <li className="py-6 text-center text-sm text-slate-500 dark:text-slate-400">No voices match.</li>}
            {library !== null &&
              voices.map((voice) => (
                <VoiceChoice key={voice.id} voice={voice} library={library} player={player} selected={voice.id === selectedId} onSelect={() => setSelectedId(voice.id)} />
              ))}
          </ul>
          {spokenLines > 0 && (
            <Notice tone="info">
              {counted(spokenLines, "line")} of {speakerName} already spoken will be marked out of date; approved ones are kept until you regenerate them.
            </Notice>
          )}
          {shownError !== null && <Notice tone="danger">{shownError}</Notice>}
        </div>
      )}
    </Modal>
  );
}

interface VoiceChoiceProps {
  voice: LibraryVoice;
  library: LibraryView;
  player: ClipPlayer;
  selected: boolean;
  onSelect: () => void;
}

function VoiceChoice({ voice, library, player, selected, onSelect }: VoiceChoiceProps) {
  const sample = currentLibrarySample(voice);
  const playing = player.playing === playKey(voice);
  const details = [VOICE_ORIGIN_LABELS[voice.origin], sample ? formatSeconds(sample.durationSec) : "", ...castsOfVoice(library, voice.id).map((cast) => cast.name)].filter(
    (part) => part !== "",
  );
  return (
    <li className="flex items-center gap-2">
      <IconButton
        variant="secondary"
        size="sm"
        icon={playing ? "stop" : "play_arrow"}
        label={playing ? "Stop" : `Play ${voice.name}`}
        disabled={sample === null}
        onClick={() => (playing ? player.stop() : sample && player.play(playKey(voice), sample.path))}
      />
      <ChoiceCard selected={selected} className="min-w-0 flex-1 px-3 py-1.5" onClick={onSelect}>
        <div className="min-w-0">
          <div className="truncate text-sm font-medium">{voice.name}</div>
          <div className="truncate text-xs text-slate-500 dark:text-slate-400">{details.join(" · ")}</div>
        </div>
      </ChoiceCard>
    </li>
  );
}
