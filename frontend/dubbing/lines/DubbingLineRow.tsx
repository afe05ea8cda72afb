// One line of the dubbing table: its number and time, the original, the translation with its
// shorter wordings, the speaker, the timing of its take, its state and its actions. Memoised on
// its own data, so an edit of another line leaves it alone.
import { memo } from "react";
import { Button, Checkbox, cx, IconButton, Select } from "../../shell/kit";
import { lineWindowSec } from "../lineTiming";
import { formatSeconds, type LineRow } from "../views";
import { LineStateBadge } from "./LineStateBadge";
import { TranslationEditor } from "./TranslationEditor";

export interface SpeakerOption {
  value: string;
  label: string;
}

export interface LineCallbacks {
  onSelect: (id: string) => void;
  onTranslation: (id: string, text: string) => void;
  onAlternative: (id: string, index: number) => void;
  onSpeaker: (id: string, speakerId: string | null) => void;
  onPlayOriginal: (id: string) => void;
  onPlayDub: (id: string) => void;
  onRegenerate: (id: string) => void;
  onApprove: (id: string, approved: boolean) => void;
  onExclude: (id: string, excluded: boolean) => void;
  onUseAsSample: (id: string) => void;
}

export interface DubbingLineRowProps {
  row: LineRow;
  selected: boolean;
  playingOriginal: boolean;
  playingDub: boolean;
  speakerOptions: readonly SpeakerOption[];
  canPlayOriginal: boolean;
  canSample: boolean;
  callbacks: LineCallbacks;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "01:02:03.045" */
export function formatStartTime(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)}.${String(ms % 1000).padStart(3, "0")}`;
}

function LineRowView({ row, selected, playingOriginal, playingDub, speakerOptions, canPlayOriginal, canSample, callbacks }: DubbingLineRowProps) {
  const { segment: line, number, state, timing, warning, noAudio } = row;
  const id = line.id;
  const excluded = line.excluded === true;
  const spoken = line.generation !== null;
  const hasSpeaker = line.speakerId !== null;
  const sampleReady = canSample && hasSpeaker;
  const alternatives = !excluded ? (line.translationAlternatives ?? []) : [];
  return (
    <div className={cx("flex items-start gap-2 border-b border-slate-200 px-2 py-2 text-sm dark:border-slate-800", excluded && "opacity-60", selected && "bg-blue-50 dark:bg-blue-950/40")} data-line-id={id}>
      <div className="w-20 shrink-0">
        <div className="flex items-center gap-1.5">
          <Checkbox bare aria-label={`Select line ${number}`} checked={selected} onChange={() => callbacks.onSelect(id)} />
          <span className="font-medium tabular-nums">{number}</span>
        </div>
        <div className="mt-1 text-[11px] tabular-nums text-slate-500">{formatStartTime(line.startSec)}</div>
      </div>
      <div className="min-w-[6rem] flex-1 whitespace-pre-line">{line.sourceText === "" ? <span className="text-slate-400">—</span> : line.sourceText}</div>
      <div className="min-w-[6rem] flex-1">
        <TranslationEditor lineId={id} text={line.translatedText} disabled={excluded} onCommit={callbacks.onTranslation} />
        {alternatives.map((wording, index) => (
          <Button key={index} variant="ghost" size="xs" wrap title="Use this shorter wording" className="mt-1" onClick={() => callbacks.onAlternative(id, index)}>
            {wording}
          </Button>
        ))}
        {line.lastFailure && noAudio === null && <p className="mt-1 text-red-700 dark:text-red-300">{line.lastFailure}</p>}
      </div>
      <div className="w-28 shrink-0">
        <Select
          aria-label="Speaker"
          selectSize="sm"
          value={line.speakerId ?? ""}
          placeholder="No speaker"
          disabled={excluded}
          options={speakerOptions}
          onChange={(event) => callbacks.onSpeaker(id, event.target.value === "" ? null : event.target.value)}
        />
      </div>
      <div className="w-24 shrink-0 text-xs text-slate-600 dark:text-slate-300">
        <div>Window {formatSeconds(lineWindowSec(line))}</div>
        {timing ? (
          <div>
            Spoken {formatSeconds(timing.generatedSec)}
            {timing.stretch > 1 ? ` (x${timing.stretch.toFixed(2)})` : ""}
          </div>
        ) : (
          <div>{noAudio ?? "Not spoken"}</div>
        )}
        {warning && <div className="text-amber-700 dark:text-amber-300">{warning}</div>}
      </div>
      <div className="w-24 shrink-0">
        <LineStateBadge state={state} excluded={excluded} />
      </div>
      <div className="flex w-24 shrink-0 flex-wrap gap-0.5">
        <IconButton
          size="sm"
          icon={playingOriginal ? "stop" : "hearing"}
          label="Play original line"
          tooltip={canPlayOriginal ? "Play original line" : "The original audio is available once the dub has started"}
          disabled={!canPlayOriginal}
          onClick={() => callbacks.onPlayOriginal(id)}
        />
        <IconButton size="sm" icon={playingDub ? "stop" : "volume_up"} label="Play the dub" tooltip={spoken ? "Play the dub" : "Not spoken yet"} disabled={!spoken} onClick={() => callbacks.onPlayDub(id)} />
        <IconButton size="sm" icon="refresh" label="Regenerate this line" disabled={excluded || !hasSpeaker} onClick={() => callbacks.onRegenerate(id)} />
        <IconButton
          size="sm"
          icon={line.approved ? "check_circle" : "check"}
          variant={line.approved ? "secondary" : "ghost"}
          label={line.approved ? "Withdraw approval" : "Approve this take"}
          disabled={!spoken}
          onClick={() => callbacks.onApprove(id, !line.approved)}
        />
        <IconButton
          size="sm"
          icon="mic"
          label="Use as voice sample"
          tooltip={sampleReady ? "Use as voice sample" : "Needs a speaker and the separated dialogue"}
          disabled={!sampleReady}
          onClick={() => callbacks.onUseAsSample(id)}
        />
        <IconButton size="sm" icon={excluded ? "undo" : "block"} label={excluded ? "Include in the dub again" : "Leave out of the dub"} onClick={() => callbacks.onExclude(id, !excluded)} />
      </div>
    </div>
  );
}

const same = (a: DubbingLineRowProps, b: DubbingLineRowProps): boolean =>
  a.row.segment === b.row.segment &&
  a.row.state === b.row.state &&
  a.row.warning === b.row.warning &&
  a.row.noAudio === b.row.noAudio &&
  a.row.number === b.row.number &&
  a.selected === b.selected &&
  a.playingOriginal === b.playingOriginal &&
  a.playingDub === b.playingDub &&
  a.speakerOptions === b.speakerOptions &&
  a.canPlayOriginal === b.canPlayOriginal &&
  a.canSample === b.canSample &&
  a.callbacks.onTranslation === b.callbacks.onTranslation;

export const DubbingLineRow = memo(LineRowView, same);
