// Color: one colour for every line of dialogue, written in the markup of the file's format.
import { useMemo, useState } from "react";
import { ColourPicker, selectedColourTile } from "../../shell/kit";
import { recolourCues, type CueFormat } from "./cueOperations";
import { SubtitleToolFrame } from "./SubtitleToolFrame";
import { createCueToolDocument } from "./toolDocument";
import { useToolDocument } from "./useToolDocument";

export const COLOUR_HINTS: Record<CueFormat, string> = {
  ass: "Written as a {\\c} override at the start of each line of dialogue, so the styles the file was built around are otherwise untouched. Signs, karaoke and effects keep their own colours, as do outlines and shadows.",
  srt: "Written as a <font color> tag around each subtitle. Any <font> tags already in the file are dropped first \u2014 a colour for the whole line cannot sit under one that wraps half of it. Bold, italic and underline survive.",
  vtt: "Written as a <font color> tag around each subtitle, which VLC and mpv honour but browsers ignore \u2014 WebVTT expects colour to come from a stylesheet. Any <font> tags already in the file are dropped first.",
};

export function ColorScreen() {
  const [document, { opened }] = useToolDocument(createCueToolDocument);
  // undefined until a choice is made; null is "None", which removes colours.
  const [colour, setColour] = useState<string | null | undefined>(undefined);
  const result = useMemo(() => {
    if (opened === null) return null;
    const { cues, format } = opened.document;
    return colour === undefined ? cues : recolourCues(cues, format, colour);
  }, [opened, colour]);

  const chosen = selectedColourTile(colour);
  const controls = opened && (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-3">
        <ColourPicker value={colour} onChange={setColour} clearable />
        <span className="text-sm text-slate-600 dark:text-slate-300">{chosen === "" ? "Choose a colour" : chosen === "Custom" ? `Custom ${colour}` : chosen}</span>
      </div>
      <p className="text-xs text-slate-500 dark:text-slate-400">{COLOUR_HINTS[opened.document.format]}</p>
    </div>
  );

  return (
    <SubtitleToolFrame
      title="Color"
      subtitle="Give every subtitle one colour"
      icon="palette"
      emptyText="Open an SRT, VTT or ASS file to colour all of its subtitles at once. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      result={result}
    />
  );
}
