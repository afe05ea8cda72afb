// The player under the table: the audio element the player drives, the transport (play or
// pause, the playhead's time, the speed, the player's status, the zoom buttons) and the
// timeline.
import { memo, useEffect, useRef, useState } from "react";
import { Button, IconButton } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { formatSrtTime } from "../subtitleTimes";
import type { Blocks } from "./blockEdits";
import type { SubtitleEditorStore } from "./editorStore";
import { playerStatus, type PlayerState } from "./editorPlayer";
import { usePlaybackPosition, type PlaybackClock } from "./playbackClock";
import { Timeline } from "./Timeline";
import { canZoomIn, canZoomOut } from "./timelineGeometry";
import { TimelineViewport } from "./timelineViewport";

export const speedLabel = (speed: number): string => `${speed}×`;

function PlayheadTime({ clock, duration }: { clock: PlaybackClock; duration: number }) {
  const position = usePlaybackPosition(clock);
  return (
    <span className="font-mono text-xs tabular-nums text-slate-600 dark:text-slate-300" data-testid="playhead-time">
      {formatSrtTime(position)} / {formatSrtTime(duration)}
    </span>
  );
}

/** Why the status says what it says, for its tooltip. */
function statusReason(state: PlayerState): string | undefined {
  if (state.audio.phase === "failed") return state.audio.message;
  if (state.waveform.phase === "failed") return state.waveform.message;
  return undefined;
}

export interface PlayerPanelProps {
  editor: SubtitleEditorStore;
  blocks: Blocks;
  selected: ReadonlySet<string>;
}

/** Drawn again when the blocks, the selection or the player change, not on other changes of the screen. */
export const PlayerPanel = memo(function PlayerPanel({ editor, blocks, selected }: PlayerPanelProps) {
  const { player } = editor;
  const playerState = useStore(player);
  const [viewport] = useState(() => new TimelineViewport());
  const view = useStore(viewport);
  const audioRef = useRef<HTMLAudioElement>(null);

  useEffect(() => {
    const audio = audioRef.current;
    return audio ? player.attach(audio) : undefined;
  }, [player]);

  const playable = playerState.audio.phase === "loading" || playerState.audio.phase === "ready";
  const status = playerStatus(playerState);
  return (
    <section aria-label="Player" className="shrink-0 border-t border-slate-200 dark:border-slate-700">
      <audio ref={audioRef} preload="auto" className="hidden" />
      <div className="flex items-center gap-2 px-3 py-1">
        <IconButton
          icon={playerState.playing ? "pause" : "play_arrow"}
          label={playerState.playing ? "Pause (Space)" : "Play (Space)"}
          disabled={!playable}
          onClick={player.togglePlay}
        />
        <PlayheadTime clock={editor.playhead} duration={editor.duration()} />
        <Button size="xs" variant="secondary" title="Playback speed" aria-label={`Playback speed ${speedLabel(playerState.speed)}`} disabled={!playable} onClick={player.cycleSpeed}>
          {speedLabel(playerState.speed)}
        </Button>
        {status !== null && (
          <span className="truncate text-xs text-slate-500 dark:text-slate-400" title={statusReason(playerState)} data-testid="player-status">
            {status}
          </span>
        )}
        <div className="ml-auto flex items-center gap-0.5">
          <IconButton icon="zoom_out" label="Zoom out" disabled={!canZoomOut(view)} onClick={() => viewport.zoomOut(editor.playhead.get())} />
          <IconButton icon="zoom_in" label="Zoom in" disabled={!canZoomIn(view)} onClick={() => viewport.zoomIn(editor.playhead.get())} />
        </div>
      </div>
      <Timeline editor={editor} blocks={blocks} selected={selected} waveform={playerState.waveform} playing={playerState.playing} viewport={viewport} />
    </section>
  );
});
