// The subtitles drawn over the picture: the cues under the editor's clock, as text (never as
// markup the page would read), in their styled runs. It redraws only when the text changes.
import { Fragment, useMemo, useRef, useSyncExternalStore } from "react";
import type { PlaybackClock } from "../../subtitles/editor/playbackClock";
import { cueStyledRuns, type CueStyledRun } from "../../subtitles/formatting";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import { ActiveCueIndex, overlayCues, overlayText } from "./activeCueIndex";

export interface SubtitleOverlayProps {
  clock: PlaybackClock;
  subtitles: readonly SubtitleBlock[];
}

function runStyle(run: CueStyledRun): React.CSSProperties {
  return {
    fontStyle: run.i ? "italic" : undefined,
    fontWeight: run.b ? 800 : undefined,
    textDecoration: run.u ? "underline" : undefined,
    color: run.color ?? undefined,
  };
}

function CueText({ text }: { text: string }) {
  const runs = cueStyledRuns(text).filter((run) => run.raw === undefined);
  return (
    <>
      {runs.map((run, i) => (
        <span key={i} style={runStyle(run)}>
          {run.text}
        </span>
      ))}
    </>
  );
}

export function SubtitleOverlay({ clock, subtitles }: SubtitleOverlayProps) {
  const index = useMemo(() => new ActiveCueIndex(subtitles), [subtitles]);
  const shown = useRef<{ text: string; cues: SubtitleBlock[] }>({ text: "", cues: [] });
  // The snapshot is the joined text: an equal text is no change, so nothing redraws.
  const text = useSyncExternalStore(clock.subscribe, () => {
    const cues = overlayCues(index, clock.get());
    const joined = overlayText(cues);
    if (joined !== shown.current.text) shown.current = { text: joined, cues };
    return shown.current.text;
  });
  if (text === "") return null;
  return (
    <div
      className="subtitle-overlay pointer-events-none absolute whitespace-pre-line text-center font-semibold text-white"
      style={{ left: "5%", right: "5%", bottom: "6%", textShadow: "0 0 3px #000, 0 0 6px #000" }}
      data-testid="subtitle-overlay"
    >
      {shown.current.cues.map((cue, i) => (
        <Fragment key={cue.id}>
          {i > 0 && "\n"}
          <CueText text={cue.text} />
        </Fragment>
      ))}
    </div>
  );
}
