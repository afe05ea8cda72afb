// One library voice on the Voice library screen: its name, origin and casts, its actions, and a
// row per sample to listen to, speak from or remove.
import { formatSeconds } from "../dubbing/views";
import type { ClipPlayer } from "../dubbing/lines/useClipPlayer";
import { Badge, Button, Card, IconButton } from "../shell/kit";
import { castsOfVoice, VOICE_ORIGIN_LABELS, type LibrarySample, type LibraryView, type LibraryVoice } from "./voiceLibraryClient";

export interface VoiceCardProps {
  voice: LibraryVoice;
  library: LibraryView;
  player: ClipPlayer;
  onAddSample: () => void;
  onShare: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onSpeakFrom: (hash: string) => void;
  onRemoveSample: (hash: string) => void;
}

export function VoiceCard({ voice, library, player, onAddSample, onShare, onEdit, onDelete, onSpeakFrom, onRemoveSample }: VoiceCardProps) {
  return (
    <Card padding="sm" aria-label={voice.name} role="group">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="truncate font-semibold">{voice.name}</span>
            <Badge shape="tag" tone={voice.origin === "from-video" ? "warning" : "neutral"}>
              {VOICE_ORIGIN_LABELS[voice.origin]}
            </Badge>
            {castsOfVoice(library, voice.id).map((cast) => (
              <Badge key={cast.id} shape="tag" tone="info">
                {cast.name}
              </Badge>
            ))}
          </div>
          {voice.notes !== "" && <div className="truncate text-xs text-slate-500 dark:text-slate-400">{voice.notes}</div>}
        </div>
        <Button variant="ghost" size="xs" icon="add" onClick={onAddSample}>
          Add sample
        </Button>
        <IconButton icon="share" label={`Share ${voice.name}`} onClick={onShare} />
        <IconButton icon="edit" label={`Edit ${voice.name}`} onClick={onEdit} />
        <IconButton icon="delete" tone="danger" label={`Delete ${voice.name}`} onClick={onDelete} />
      </div>
      <ul className="mt-2 flex flex-col gap-1" aria-label={`Samples of ${voice.name}`}>
        {voice.samples.map((sample) => (
          <SampleRow
            key={sample.hash}
            voice={voice}
            sample={sample}
            player={player}
            onSpeakFrom={() => onSpeakFrom(sample.hash)}
            onRemove={() => onRemoveSample(sample.hash)}
          />
        ))}
      </ul>
    </Card>
  );
}

interface SampleRowProps {
  voice: LibraryVoice;
  sample: LibrarySample;
  player: ClipPlayer;
  onSpeakFrom: () => void;
  onRemove: () => void;
}

function SampleRow({ voice, sample, player, onSpeakFrom, onRemove }: SampleRowProps) {
  const key = `lib:${voice.id}:${sample.hash}`;
  const playing = player.playing === key;
  const only = voice.samples.length === 1;
  const text = `${formatSeconds(sample.durationSec)}${sample.label !== "" ? ` · ${sample.label}` : ""} · added ${new Date(sample.addedAt).toLocaleDateString()}`;
  return (
    <li className="flex items-center gap-2 text-sm">
      <IconButton
        size="sm"
        icon={playing ? "stop" : "play_arrow"}
        label={playing ? "Stop" : "Play sample"}
        onClick={() => (playing ? player.stop() : player.play(key, sample.path))}
      />
      <span className="min-w-0 flex-1 truncate">{text}</span>
      {sample.hash === voice.speakingSample ? (
        <Badge tone="success" title="Dubbed lines are spoken from this sample">
          Speaks
        </Badge>
      ) : (
        <Button variant="ghost" size="xs" onClick={onSpeakFrom}>
          Speak from this
        </Button>
      )}
      <IconButton size="sm" icon="close" disabled={only} label={only ? "The only sample: delete the voice instead" : "Remove sample"} onClick={onRemove} />
    </li>
  );
}
