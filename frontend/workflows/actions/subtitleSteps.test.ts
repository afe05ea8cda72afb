import { describe, expect, it } from "vitest";
import { subtitleBlocksOfText } from "../../subtitles/subtitleFile";
import type { StepOutputs } from "../model/actionTypes";
import type { MediaSyncReference, SyncOptions } from "../host/hostTypes";
import type { AudioSelectionValue, PortValue, SubtitleBlock, SubtitleFileValue } from "../model/portValues";
import { FakeHost } from "../run/runnerTestKit";
import { block, runStep, subtitlesOf, subtitlesOut } from "./stepTestKit";
import { cleanupAction, makeFileAction, syncAction } from "./subtitleActions";

describe("clean up", () => {
  function cleaningHost(keep: (blocks: readonly SubtitleBlock[]) => SubtitleBlock[]) {
    const host = new FakeHost();
    const calls: { blocks: readonly SubtitleBlock[]; options: unknown }[] = [];
    host.cleanUp = async (blocks, options) => {
      calls.push({ blocks, options });
      return { blocks: keep(blocks), stats: {} };
    };
    return { host, calls };
  }

  it("passes on the cleaned blocks with the step's rules and logs the counts", async () => {
    const { host, calls } = cleaningHost((blocks) => blocks.slice(1).map((b) => ({ ...b, text: b.text.toUpperCase() })));
    const source = subtitlesOf([block(0, 1, "[MUSIC]"), block(1, 2, "one"), block(2, 3, "two")]);
    const options = { ...(cleanupAction.defaults.options as object), remove_sdh: false };
    const { outputs, record } = await runStep(cleanupAction, { host, inputs: { subtitles: source }, config: { options } });
    expect(calls[0]).toEqual({ blocks: source.blocks, options });
    expect(subtitlesOut(outputs)).toEqual({ ...source, blocks: [expect.objectContaining({ text: "ONE" }), expect.objectContaining({ text: "TWO" })] });
    expect(source.blocks.map((b) => b.text)).toEqual(["[MUSIC]", "one", "two"]);
    expect(record.logs).toEqual([{ message: "3 subtitles → 2 subtitles.", level: "info" }]);
    expect(cleanupAction.describe?.(outputs)).toBe("2 subtitles");
  });

  it("fails when the rules removed every block", async () => {
    const { host } = cleaningHost(() => []);
    const source = subtitlesOf([block(0, 1, "a"), block(1, 2, "b"), block(2, 3, "c")]);
    await expect(runStep(cleanupAction, { host, inputs: { subtitles: source } })).rejects.toThrow(
      "Clean up removed all 3 subtitles. Use a lighter preset.",
    );
  });
});

const ASS_SOURCE = [
  "[Script Info]",
  "ScriptType: v4.00+",
  "",
  "[V4+ Styles]",
  "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
  "Style: Sign,Georgia,40,&H0000FFFF,&H000000FF,&H00000000,&H00000000,1,0,0,0,100,100,0,0,1,2,2,8,10,10,10,1",
  "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
  "",
  "[Events]",
  "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
  "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,A note for the typesetter",
  "Dialogue: 0,0:00:01.00,0:00:02.00,Sign,,0,0,0,,{\\pos(320,50)\\i1}The Inn",
  "Dialogue: 0,0:00:03.00,0:00:04.50,Default,Ann,0,0,0,,Hello there",
  "Dialogue: 0,0:00:05.00,0:00:06.00,Default,Bob,0,0,0,,Good night",
].join("\n");

/** Subtitles as the host reads an ASS file. */
function assSubtitles() {
  const blocks = subtitleBlocksOfText(ASS_SOURCE, "/films/Film.ass", { formatting: true, keepLines: true });
  return subtitlesOf(blocks, { sourceFormat: "ass", assSource: ASS_SOURCE, sourcePath: "/films/Film.ass" });
}

function fileOut(outputs: StepOutputs): SubtitleFileValue {
  const file = outputs.file;
  if (file?.type !== "subtitle-file") throw new Error("no file output");
  return file;
}

const LONG = "This line is far longer than the forty-two characters a line may hold by default";

describe("create subtitle file", () => {
  it("writes an ASS source again with its styles, its comment and the events left alone", async () => {
    const source = assSubtitles();
    const blocks = source.blocks.map((b) => (b.text === "Hello there" ? { ...b, text: "Hello, there" } : b));
    const { outputs } = await runStep(makeFileAction, { inputs: { subtitles: { ...source, blocks } }, config: { format: "same" } });
    const file = fileOut(outputs);
    expect(file).toMatchObject({ format: "ass", cueCount: 3, language: "en", sourcePath: "/films/Film.ass" });
    expect(file.content.split("\n")).toEqual(
      ASS_SOURCE.split("\n").map((line) => (line.endsWith("Hello there") ? line.replace("Hello there", "Hello, there") : line)),
    );
    expect(makeFileAction.describe?.(outputs)).toBe("ASS, 3 subtitles");
  });

  it("re-wraps the texts it writes into an ASS source when asked", async () => {
    const source = assSubtitles();
    const blocks = source.blocks.map((b) => (b.text === "Good night" ? { ...b, text: LONG } : b));
    const { outputs } = await runStep(makeFileAction, { inputs: { subtitles: { ...source, blocks } }, config: { format: "ass", rewrap: true } });
    const line = fileOut(outputs).content.split("\n").find((entry) => entry.includes("Bob"));
    expect(line).toBe("Dialogue: 0,0:00:05.00,0:00:06.00,Default,Bob,0,0,0,,This line is far longer than the forty-two\\Ncharacters a line may hold by default");
  });

  it("writes blocks no longer tied to the ASS source with the writer", async () => {
    const source = assSubtitles();
    const changed = { ...source, assSource: ASS_SOURCE.replace("Good night", "Good morning") };
    const { outputs } = await runStep(makeFileAction, { inputs: { subtitles: changed }, config: { format: "same" } });
    const content = fileOut(outputs).content;
    expect(content).toContain("Title: Exported from Quillora");
    expect(content).not.toContain("Style: Sign");
    expect(content).toContain("Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,Good night");
  });

  it.each([
    { name: "same on a transcript", setting: "same", extra: { origin: "transcription" as const, sourceFormat: undefined }, format: "srt", first: "1" },
    { name: "same on WebVTT", setting: "same", extra: { sourceFormat: "vtt" as const }, format: "vtt", first: "WEBVTT" },
    { name: "text", setting: "txt", extra: {}, format: "txt", first: "Top line" },
  ])("writes $name as $format", async ({ setting, extra, format, first }) => {
    const source = subtitlesOf([block(1, 2, "{\\an8}Top line"), block(3, 4, "<i>Two</i>")], extra);
    const { outputs } = await runStep(makeFileAction, { inputs: { subtitles: source }, config: { format: setting } });
    const file = fileOut(outputs);
    expect(file.format).toBe(format);
    expect(file.content.split("\n")[0]).toBe(first);
  });

  it.each([
    { text: "{\\an8}Top line", written: "Top line" },
    { text: "{\\an8\\i1}Top line", written: "<i>Top line</i>" },
    { text: "{\\an7} Left", written: "Left" },
    { text: "Middle {\\an2}line", written: "Middle line" },
  ])("drops the position from $text in WebVTT", async ({ text, written }) => {
    const { outputs } = await runStep(makeFileAction, { inputs: { subtitles: subtitlesOf([block(1, 2, text)]) }, config: { format: "vtt" } });
    expect(fileOut(outputs).content).toBe(`WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n${written}\n`);
  });

  it("keeps every line as it is unless re-wrapping is asked, then follows the layout", async () => {
    const source = subtitlesOf([block(1, 2, `${LONG}\nand a second line`)]);
    const kept = await runStep(makeFileAction, { inputs: { subtitles: source }, config: { format: "srt", rewrap: false } });
    expect(fileOut(kept.outputs).content).toBe(`1\n00:00:01,000 --> 00:00:02,000\n${LONG}\nand a second line\n`);

    const host = new FakeHost();
    host.subtitleLayout = () => ({ ...new FakeHost().subtitleLayout(), maxCharsPerLine: 60, maxLinesPerSubtitle: 2 });
    const wrapped = await runStep(makeFileAction, { host, inputs: { subtitles: source }, config: { format: "srt", rewrap: true } });
    expect(fileOut(wrapped.outputs).content).toBe(
      "1\n00:00:01,000 --> 00:00:02,000\nThis line is far longer than the forty-two characters a line\nmay hold by default and a second line\n",
    );
  });

  it("fails on subtitles without blocks", async () => {
    await expect(runStep(makeFileAction, { inputs: { subtitles: subtitlesOf([]) } })).rejects.toThrow("There are no subtitles to write.");
  });
});

describe("synchronise", () => {
  function syncingHost(sibling: string | null) {
    const host = new FakeHost();
    const calls: { reference: MediaSyncReference; options: SyncOptions; label: string }[] = [];
    const lookups: string[] = [];
    host.findSiblingVideo = async (path) => {
      lookups.push(path);
      return sibling;
    };
    host.sync = async (blocks, reference, options, label, _signal, progress) => {
      calls.push({ reference, options, label });
      progress(0.4, "Aligning…");
      return blocks.map((b) => ({ ...b, startTime: b.startTime + 2, endTime: b.endTime + 2 }));
    };
    return { host, calls, lookups };
  }

  const selection = (mediaPath: string): AudioSelectionValue => ({
    type: "audio-selection",
    mediaPath,
    trackIndex: 2,
    track: { language: "en", title: null, codec: "aac", channels: 2, default: false },
    reason: "Track 3 (AAC 2.0), as chosen",
    usedFallback: false,
  });

  const source = () => subtitlesOf([block(1, 2, "One")], { sourcePath: "/films/Film.en.srt" });

  it("aligns against the video beside the subtitle file when none is connected", async () => {
    const { host, calls, lookups } = syncingHost("/films/Film.mkv");
    const input = source();
    const { outputs, record } = await runStep(syncAction, {
      host,
      inputs: { subtitles: input },
      config: { options: { noFixFramerate: true, useGss: false, useAuditok: true, maxOffsetSeconds: 120 } },
    });
    expect(lookups).toEqual(["/films/Film.en.srt"]);
    expect(calls).toEqual([
      {
        reference: { kind: "media", path: "/films/Film.mkv", audioStream: 0 },
        options: { noFixFramerate: true, useGss: false, useAuditok: true, maxOffsetSeconds: 120 },
        label: "Film.en.srt",
      },
    ]);
    expect(subtitlesOut(outputs).blocks[0]).toMatchObject({ startTime: 3, endTime: 4 });
    expect(input.blocks[0]).toMatchObject({ startTime: 1, endTime: 2 });
    expect(record.progress).toEqual([
      { fraction: undefined, message: "Starting…" },
      { fraction: 0.4, message: "Aligning…" },
    ]);
  });

  it("takes the connected video and the chosen track's index", async () => {
    const { host, calls, lookups } = syncingHost(null);
    await runStep(syncAction, {
      host,
      inputs: { subtitles: source(), media: { type: "media-file", path: "/other/Take2.mkv", name: "Take2.mkv" }, track: selection("/other/Take2.mkv") },
    });
    expect(lookups).toEqual([]);
    expect(calls[0].reference).toEqual({ kind: "media", path: "/other/Take2.mkv", audioStream: 2 });
  });

  it.each([
    {
      name: "no video connected and none beside the file",
      sibling: null,
      config: {},
      inputs: {},
      error: "There is no video to synchronise Film.en.srt against. Connect the video, or put one with the same name in the same folder.",
    },
    {
      name: "no video connected and the step set to fail",
      sibling: "/films/Film.mkv",
      config: { withoutVideo: "fail" },
      inputs: {},
      error: "There is no video to synchronise Film.en.srt against. Connect the video, or put one with the same name in the same folder.",
    },
    {
      name: "a track chosen for another video",
      sibling: "/films/Film.mkv",
      config: {},
      inputs: { track: selection("/films/Other.mkv") },
      error: "The audio track was chosen for a different video than the one to synchronise against.",
    },
  ] as { name: string; sibling: string | null; config: Record<string, unknown>; inputs: Record<string, PortValue>; error: string }[])("fails with $name", async ({ sibling, config, inputs, error }) => {
    const { host, calls } = syncingHost(sibling);
    await expect(runStep(syncAction, { host, config, inputs: { subtitles: source(), ...inputs } })).rejects.toThrow(error);
    expect(calls).toEqual([]);
  });
});
