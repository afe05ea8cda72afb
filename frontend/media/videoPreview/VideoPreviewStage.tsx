// The editor's video stage: on a black area, the muted video in step with the editor's clock
// with the subtitles over it, or the preparation of a copy the page can play, the offer of a
// proxy, or why nothing can be shown. The editor plays the sound itself.
import { memo, useEffect, useRef, useState, type CSSProperties } from "react";
import { Button, ProgressBar } from "../../shell/kit";
import { useStore } from "../../shell/store";
import type { PlaybackClock } from "../../subtitles/editor/playbackClock";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import type { VideoFile } from "../mediaKinds";
import { PreviewVideoSync } from "./previewVideoSync";
import { SubtitleOverlay } from "./SubtitleOverlay";
import { VideoPreviewPipeline, type PreviewState } from "./videoPreviewPipeline";

export const STAGE_TEXT = {
  loading: "Loading video…",
  remux: "Preparing the video…",
  offer: "This video's format can't be played here. A small preview copy can be made once — it takes a few minutes for a film and is kept for next time.",
  make: "Make preview copy",
  cancel: "Cancel",
} as const;

/** The label of the bar while the proxy is made: the percentage rounded, halves up. */
export const proxyProgressLabel = (percent: number): string => `Making a preview copy… ${Math.floor(percent + 0.5)}%`;

const DEFAULT_ASPECT = 16 / 9;

export interface VideoPreviewStageProps {
  file: VideoFile | null;
  clock: PlaybackClock;
  isPlaying: boolean;
  playbackRate: number;
  subtitles: readonly SubtitleBlock[];
}

/**
 * The picture's frame: the largest box of the aspect ratio that fits the stage, laid out by CSS
 * against the stage as a size container, so it follows every resize in the same layout pass. The
 * overlay's type is 5.5 % of the frame's height, at least 12 px.
 */
function frameStyle(aspect: number): CSSProperties {
  const height = `min(100cqh, 100cqw / ${aspect})`;
  return { width: `min(100cqw, 100cqh * ${aspect})`, height, fontSize: `max(12px, ${height} * 0.055)` };
}

function PreparingBar({ state, onCancel }: { state: Extract<PreviewState, { phase: "preparing" }>; onCancel: () => void }) {
  const proxy = state.step === "transcode";
  return (
    <ProgressBar
      className="w-72 max-w-[80%]"
      value={state.percent}
      hideValue={proxy}
      label={proxy ? proxyProgressLabel(state.percent) : STAGE_TEXT.remux}
      action={
        proxy ? (
          <button type="button" className="rounded px-1.5 py-0.5 text-xs text-slate-200 hover:bg-slate-700" onClick={onCancel}>
            {STAGE_TEXT.cancel}
          </button>
        ) : undefined
      }
    />
  );
}

function VideoFrame({ pipeline, state, clock, isPlaying, playbackRate, subtitles }: Omit<VideoPreviewStageProps, "file"> & { pipeline: VideoPreviewPipeline; state: Extract<PreviewState, { src: string }> }) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const syncRef = useRef<PreviewVideoSync | null>(null);
  const [aspect, setAspect] = useState(DEFAULT_ASPECT);

  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    const sync = new PreviewVideoSync(video, { clock, pipeline, playing: isPlaying, rate: playbackRate, onAspect: setAspect });
    syncRef.current = sync;
    return () => {
      sync.dispose();
      syncRef.current = null;
    };
    // The element and its clock stay for the frame's life; playing and speed follow below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clock, pipeline]);
  useEffect(() => syncRef.current?.setPlaying(isPlaying), [isPlaying]);
  useEffect(() => syncRef.current?.setRate(playbackRate), [playbackRate, state]);

  return (
    <div className="absolute inset-0 flex items-center justify-center" style={{ containerType: "size" }}>
      <div className="relative" style={frameStyle(aspect)}>
        <video ref={videoRef} src={state.src} muted playsInline preload="auto" className="h-full w-full bg-black" data-testid="preview-video" />
        {state.phase === "loading" && <div className="absolute inset-0 flex items-center justify-center text-sm text-slate-300">{STAGE_TEXT.loading}</div>}
        {state.phase === "ready" && <SubtitleOverlay clock={clock} subtitles={subtitles} />}
      </div>
    </div>
  );
}

function StageContent(props: Omit<VideoPreviewStageProps, "file"> & { pipeline: VideoPreviewPipeline; state: PreviewState }) {
  const { pipeline, state } = props;
  switch (state.phase) {
    case "none":
      return null;
    case "loading":
    case "ready":
      return <VideoFrame {...props} state={state} />;
    case "preparing":
      return <PreparingBar state={state} onCancel={pipeline.cancel} />;
    case "ask":
      return (
        <div className="flex max-w-md flex-col items-center gap-3 px-4 text-center text-sm text-slate-200">
          <p>{STAGE_TEXT.offer}</p>
          <Button icon="movie" onClick={() => void pipeline.startProxy()}>
            {STAGE_TEXT.make}
          </Button>
        </div>
      );
    case "failed":
      return <p className="whitespace-pre-line px-4 text-center text-sm text-slate-200">{state.message}</p>;
  }
}

function Stage({ file, ...rest }: VideoPreviewStageProps) {
  const [pipeline] = useState(() => new VideoPreviewPipeline());
  const state = useStore(pipeline);
  useEffect(() => () => pipeline.dispose(), [pipeline]);
  useEffect(() => pipeline.setFile(file), [pipeline, file?.info.path, file?.info.duration]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div className="dark relative flex h-full w-full items-center justify-center overflow-hidden bg-black" data-testid="video-stage" data-phase={state.phase}>
      <StageContent {...rest} pipeline={pipeline} state={state} />
    </div>
  );
}

/** The stage redraws only when one of its inputs changes. */
export const VideoPreviewStage = memo(Stage);
