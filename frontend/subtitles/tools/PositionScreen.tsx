// Position: every line of dialogue placed at one of nine places on the screen.
import { useMemo, useState } from "react";
import { Button, ChoiceTile } from "../../shell/kit";
import { repositionCues, SCREEN_POSITIONS, type CueFormat, type ScreenPosition } from "./cueOperations";
import { SubtitleToolFrame } from "./SubtitleToolFrame";
import { createCueToolDocument } from "./toolDocument";
import { useToolDocument } from "./useToolDocument";

export const POSITION_HINTS: Record<CueFormat, string> = {
  ass: "Written as an {\\an} override at the start of each line of dialogue. Signs placed with \\pos or \\move, karaoke and effects are left exactly as they were typeset \u2014 a new alignment would move a sign off what it labels.",
  srt: "Written as an {\\an} override. SubRip has no positioning of its own, but VLC, mpv and anything else built on libass read this tag; players that do not simply ignore it.",
  vtt: "Written as WebVTT cue settings (line, align, position) rather than markup, which is how the format expresses position \u2014 so browsers honour it too. Region and size settings are left untouched.",
};

export function PositionScreen() {
  const [document, { opened }] = useToolDocument(createCueToolDocument);
  // undefined until a choice is made; null clears positioning.
  const [position, setPosition] = useState<ScreenPosition | null | undefined>(undefined);
  const result = useMemo(() => {
    if (opened === null) return null;
    const { cues, format } = opened.document;
    return position === undefined ? cues : repositionCues(cues, format, position);
  }, [opened, position]);

  const controls = opened && (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start gap-4">
        <div className="grid w-80 grid-cols-3 gap-1.5" role="group" aria-label="Screen position">
          {SCREEN_POSITIONS.map(({ position: place, label }) => (
            <ChoiceTile key={place} className="h-12" selected={position === place} onClick={() => setPosition(place)}>
              {label}
            </ChoiceTile>
          ))}
        </div>
        <Button icon="format_clear" aria-pressed={position === null} variant={position === null ? "primary" : "secondary"} onClick={() => setPosition(null)}>
          Clear positioning
        </Button>
      </div>
      <p className="text-xs text-slate-500 dark:text-slate-400">{POSITION_HINTS[opened.document.format]}</p>
    </div>
  );

  return (
    <SubtitleToolFrame
      title="Position"
      subtitle="Place every subtitle on the screen"
      icon="picture_in_picture"
      emptyText="Open an SRT, VTT or ASS file to move all of its subtitles to the top, the middle or a corner of the picture. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      result={result}
    />
  );
}
