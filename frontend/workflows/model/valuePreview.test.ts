import { describe, expect, it } from "vitest";
import type { PortValue, SubtitleBlock } from "./portValues";
import { cutText, previewOutputs, previewValue, shownLines } from "./valuePreview";

const blocks = (count: number, text = (i: number) => `Line ${i}`): SubtitleBlock[] =>
  Array.from({ length: count }, (_, i) => ({ id: `b${i}`, index: i + 1, startTime: i * 2.5, endTime: i * 2.5 + 2, text: text(i + 1) }));

const subtitles = (list: SubtitleBlock[], language = "nl"): PortValue => ({
  type: "subtitles",
  blocks: list,
  language,
  origin: "transcription",
  sourcePath: "/v/a.mkv",
});

const inspected: PortValue = {
  type: "media-info",
  path: "/v/talk.mkv",
  name: "talk.mkv",
  durationSeconds: 754.6,
  container: "matroska,webm",
  videoStreams: 1,
  audioTracks: [
    { language: "eng", title: "Main", codec: "aac", channels: 2, default: true },
    { language: "deu", title: null, codec: "ac3", channels: 6, default: false },
    { language: "", title: "Commentary", codec: "opus", channels: 1, default: false },
  ],
  subtitleTracks: [{ index: 3, codec: "subrip", language: "nl", title: null, is_embedded: true }],
};

describe("previewValue", () => {
  it.each<{ name: string; value: PortValue; title: string; lines: string[] }>([
    { name: "a video", value: { type: "media-file", path: "/v/a.mkv", name: "a.mkv" }, title: "Video", lines: ["/v/a.mkv"] },
    {
      name: "an inspected video: duration rounded, every audio and subtitle track",
      value: inspected,
      title: "talk.mkv",
      lines: [
        "755 s, matroska,webm",
        "Audio 1: English, aac, 2 ch, default — Main",
        "Audio 2: German, ac3, 6 ch",
        "Audio 3: Unknown, opus, 1 ch — Commentary",
        "Subtitles 3: Dutch, SRT",
      ],
    },
    {
      name: "a chosen audio track, numbered from 1",
      value: {
        type: "audio-selection",
        mediaPath: "/v/a.mkv",
        trackIndex: 1,
        track: { language: "en", title: null, codec: "eac3", channels: 6, default: false },
        reason: "The English track",
        usedFallback: false,
      },
      title: "Audio track",
      lines: ["The English track", "Track 2: eac3, 6 ch"],
    },
    {
      name: "an audio file",
      value: { type: "audio-asset", path: "/tmp/w/a.flac", sourcePath: "/v/a.mkv", trackIndex: 0, language: "en", format: "flac", temporary: true },
      title: "Audio file",
      lines: ["FLAC from audio track 1", "/tmp/w/a.flac"],
    },
    {
      name: "an image subtitle file",
      value: { type: "raw-subtitle-file", path: "/v/a.sup", name: "a.sup", format: "sup" },
      title: "Subtitle file to convert",
      lines: ["/v/a.sup", "Format: sup"],
    },
    {
      name: "a saved file",
      value: { type: "output-file", path: "/v/a.srt", kind: "subtitles", skipped: false, replaced: false },
      title: "Saved",
      lines: ["/v/a.srt"],
    },
    {
      name: "a replaced file",
      value: { type: "output-file", path: "/v/a.mkv", kind: "video", skipped: false, replaced: true },
      title: "Replaced",
      lines: ["/v/a.mkv"],
    },
    {
      name: "a file left as it was",
      value: { type: "output-file", path: "/v/a.srt", kind: "subtitles", skipped: true, replaced: false },
      title: "Left as it was",
      lines: ["/v/a.srt"],
    },
    {
      name: "subtitles: start times as hh:mm:ss,mmm and line breaks as slashes",
      value: subtitles([{ id: "1", index: 1, startTime: 3723.5, endTime: 3725, text: "First line\nsecond line\r\nthird" }], "en"),
      title: "1 subtitle, English",
      lines: ["01:02:03,500  First line / second line / third"],
    },
  ])("$name", ({ value, title, lines }) => {
    expect(previewValue(value)).toEqual({ title, lines, cutOff: false });
  });

  it.each([
    { count: 8, lines: 8, cutOff: false },
    { count: 9, lines: 8, cutOff: true },
    { count: 0, lines: 0, cutOff: false },
  ])("$count subtitle blocks show $lines lines, cut off: $cutOff", ({ count, lines, cutOff }) => {
    const preview = previewValue(subtitles(blocks(count)));
    expect(preview.title).toBe(`${count} subtitles, Dutch`);
    expect(preview.lines).toHaveLength(lines);
    expect(preview.cutOff).toBe(cutOff);
    expect(shownLines(preview)).toEqual(cutOff ? [...preview.lines, "…"] : preview.lines);
  });

  it("cuts a long subtitle text to 159 characters and an ellipsis, after the start time", () => {
    const long = "x".repeat(200);
    const [line] = previewValue(subtitles(blocks(1, () => long))).lines;
    expect(line).toBe(`00:00:00,000  ${"x".repeat(159)}…`);
  });

  it.each([
    { content: Array.from({ length: 12 }, (_, i) => `l${i}`).join("\n") + "\n", lines: 12, cutOff: false },
    { content: Array.from({ length: 13 }, (_, i) => `l${i}`).join("\r\n"), lines: 12, cutOff: true },
    { content: "", lines: 0, cutOff: false },
  ])("a subtitle file shows its first 12 lines ($lines, cut off: $cutOff)", ({ content, lines, cutOff }) => {
    const preview = previewValue({ type: "subtitle-file", format: "vtt", content, language: "en", cueCount: 3, sourcePath: "/v/a.mkv" });
    expect(preview.title).toBe("VTT · 3 subtitles");
    expect(preview.lines).toHaveLength(lines);
    expect(preview.lines[0]).toBe(lines > 0 ? "l0" : undefined);
    expect(preview.cutOff).toBe(cutOff);
  });

  it("cuts each long line of a subtitle file", () => {
    const preview = previewValue({ type: "subtitle-file", format: "ass", content: `${"é".repeat(161)}\nshort`, language: "en", cueCount: 1, sourcePath: "" });
    expect(preview.lines).toEqual([`${"é".repeat(159)}…`, "short"]);
  });
});

describe("cutText", () => {
  it.each([
    { text: "a".repeat(160), cut: "a".repeat(160) },
    { text: "a".repeat(161), cut: `${"a".repeat(159)}…` },
    { text: "", cut: "" },
    // Characters outside the basic plane count once and are never split in half.
    { text: "😀".repeat(161), cut: `${"😀".repeat(159)}…` },
  ])("$text.length characters", ({ text, cut }) => {
    expect(cutText(text)).toBe(cut);
  });
});

describe("previewOutputs", () => {
  it("gives a block per value, and none when the step kept nothing", () => {
    const outputs = {
      media: { type: "media-file", path: "/v/a.mkv", name: "a.mkv" },
      saved: { type: "output-file", path: "/v/a.srt", kind: "subtitles", skipped: false, replaced: false },
    } as const;
    expect(previewOutputs(outputs).map((block) => block.title)).toEqual(["Video", "Saved"]);
    expect(previewOutputs(undefined)).toEqual([]);
    expect(previewOutputs({})).toEqual([]);
  });
});
