import { describe, expect, it } from "vitest";
import { describeAudioTrack } from "../../media/audioTracks";
import type { AudioTrack, SubtitleTrack, VideoFile } from "../../media/mediaKinds";
import { scanningPlaceholder } from "../../media/mediaKinds";
import type { ExtractAudioRequest } from "../host/hostTypes";
import type { AudioSelectionValue, MediaFileValue, MediaInfoValue, PortValue } from "../model/portValues";
import { FakeHost } from "../run/runnerTestKit";
import type { WorkflowConfig } from "../model/types";
import { block, runStep, subtitlesOut } from "./stepTestKit";
import {
  extractAudioAction,
  extractImageSubtitlesAction,
  extractSubtitlesAction,
  inspectMediaAction,
  selectAudioAction,
} from "./mediaActions";

const audio = (language: string, title: string | null, extra: Partial<AudioTrack> = {}): AudioTrack => ({
  language,
  title,
  codec: "AAC",
  channels: 2,
  default: false,
  ...extra,
});

const subtitle = (index: number, codec: string, language: string, title: string | null = null): SubtitleTrack => ({
  index,
  codec,
  language,
  title,
  is_embedded: true,
});

function info(audioTracks: AudioTrack[], subtitleTracks: SubtitleTrack[] = [], path = "/films/Film.mkv"): MediaInfoValue {
  return { type: "media-info", path, name: "Film.mkv", durationSeconds: 3725.6, container: "matroska", videoStreams: 1, audioTracks, subtitleTracks };
}

const video: MediaFileValue = { type: "media-file", path: "/films/Film.mkv", name: "Film.mkv" };

describe("inspect media", () => {
  it("passes on the tracks and warns about a file without audio", async () => {
    const host = new FakeHost();
    const file: VideoFile = { ...scanningPlaceholder(video.path), status: "ready", video_streams: 1, subtitle_tracks: [subtitle(2, "subrip", "eng")] };
    file.info = { ...file.info, duration: 59.6, format: "matroska,webm" };
    host.inspectMedia = async () => file;
    const { outputs, record } = await runStep(inspectMediaAction, { host, inputs: { media: video } });
    expect(outputs.info).toEqual({ ...info([], [subtitle(2, "subrip", "eng")]), durationSeconds: 59.6, container: "matroska,webm" });
    expect(record.logs).toEqual([{ message: "Film.mkv has no audio tracks.", level: "warn" }]);
    expect(record.progress).toEqual([{ fraction: undefined, message: "Reading the file…" }]);
    expect(inspectMediaAction.describe?.(outputs)).toBe("0 audio tracks, 1 subtitle track, 1:00");
    expect(inspectMediaAction.describe?.({ info: info([audio("en", null)]) })).toBe("1 audio track, 0 subtitle tracks, 1:02:06");
  });

  it.each([
    { scanError: "Invalid data found when processing input", error: "Invalid data found when processing input" },
    { scanError: undefined, error: "Film.mkv could not be read." },
  ])("fails a file the probe could not read: $error", async ({ scanError, error }) => {
    const host = new FakeHost();
    host.inspectMedia = async () => ({ ...scanningPlaceholder(video.path), status: "error", ...(scanError ? { scanError } : {}) });
    await expect(runStep(inspectMediaAction, { host, inputs: { media: video } })).rejects.toThrow(error);
  });
});

describe("audio track descriptions", () => {
  it.each([
    { track: audio("eng", "Main", { channels: 6 }), position: 0, text: "English · Main (AAC 5.1)" },
    { track: audio("und", null), position: 1, text: "Track 2 (AAC 2.0)" },
    { track: audio("", "Track 3", { codec: "", channels: 0 }), position: 2, text: "Track 3" },
    { track: audio("fr", "French", { channels: 1 }), position: 0, text: "French (AAC Mono)" },
    { track: audio("de", null, { channels: 3, codec: "" }), position: 0, text: "German (3 ch)" },
    { track: audio("de", null, { channels: 8 }), position: 0, text: "German (AAC 7.1)" },
  ])("$text", ({ track, position, text }) => {
    expect(describeAudioTrack(track, position)).toBe(text);
  });
});

describe("select audio track", () => {
  const commentaryOnly = [audio("en", "Director's commentary")];
  const family = [
    audio("en", "Commentary", { default: true }),
    audio("en", "Main", { channels: 6 }),
    audio("fr", null, { default: false }),
    audio("de", "Descriptive audio"),
  ];
  it.each([
    {
      name: "a file whose only track is a commentary, in auto mode",
      tracks: commentaryOnly,
      config: { mode: "auto" },
      trackIndex: 0,
      reason: "Track 1 (English · Director's commentary (AAC 2.0)), the file's default",
      usedFallback: false,
    },
    {
      name: "auto mode passing over a default commentary",
      tracks: family,
      config: { mode: "auto" },
      trackIndex: 1,
      reason: "Track 2 (English · Main (AAC 5.1)), the file's default",
      usedFallback: false,
    },
    {
      name: "language mode passing over a commentary",
      tracks: family,
      config: { mode: "language", language: "eng" },
      trackIndex: 1,
      reason: "Track 2 (English · Main (AAC 5.1)), as chosen",
      usedFallback: false,
    },
    {
      name: "a track number",
      tracks: family,
      config: { mode: "number", trackNumber: 3 },
      trackIndex: 2,
      reason: "Track 3 (French (AAC 2.0)), as chosen",
      usedFallback: false,
    },
    {
      name: "the first track as fallback",
      tracks: family,
      config: { mode: "number", trackNumber: 9, fallback: "first" },
      trackIndex: 0,
      reason: "No audio track 9 in this file; used the first track, track 1 (English · Commentary (AAC 2.0))",
      usedFallback: true,
    },
    {
      name: "the default track as fallback",
      tracks: family,
      config: { mode: "language", language: "ja", fallback: "default" },
      trackIndex: 1,
      reason: "No Japanese audio track in this file; used the file's default track, track 2 (English · Main (AAC 5.1))",
      usedFallback: true,
    },
  ])("$name", async ({ tracks, config, trackIndex, reason, usedFallback }) => {
    const { outputs, record } = await runStep(selectAudioAction, { inputs: { info: info(tracks) }, config });
    expect(outputs.track).toEqual({ type: "audio-selection", mediaPath: "/films/Film.mkv", trackIndex, track: tracks[trackIndex], reason, usedFallback });
    expect(record.logs).toEqual(usedFallback ? [{ message: `Film.mkv: ${reason}.`, level: "warn" }] : []);
    expect(selectAudioAction.describe?.(outputs)).toBe(reason);
  });

  it.each([
    { config: { mode: "language", language: "ja" }, error: "The file has no Japanese audio track. It has: 1: English · Commentary (AAC 2.0); 2: English · Main (AAC 5.1); 3: French (AAC 2.0); 4: German · Descriptive audio (AAC 2.0)." },
    { config: { mode: "number", trackNumber: 5 }, error: "The file has no audio track 5. It has: 1: English · Commentary (AAC 2.0);" },
  ])("fails with every track listed: $config.mode", async ({ config, error }) => {
    await expect(runStep(selectAudioAction, { inputs: { info: info(family) }, config })).rejects.toThrow(error);
  });

  it("fails a file without audio tracks", async () => {
    await expect(runStep(selectAudioAction, { inputs: { info: info([]) } })).rejects.toThrow("The file has no audio tracks.");
  });
});

describe("extract audio", () => {
  function extractingHost() {
    const host = new FakeHost();
    const requests: ExtractAudioRequest[] = [];
    host.extractAudio = async (request, _signal, progress) => {
      requests.push(request);
      progress(0.5);
      return request.outputPath;
    };
    return { host, requests };
  }
  const chosen = (track: AudioTrack, trackIndex: number, mediaPath = video.path): AudioSelectionValue => ({
    type: "audio-selection",
    mediaPath,
    trackIndex,
    track,
    reason: "as chosen",
    usedFallback: false,
  });

  it.each<{ name: string; inputs: Record<string, PortValue>; config: WorkflowConfig; request: Omit<ExtractAudioRequest, "taskId" | "mediaPath" | "outputPath">; language: string; warning: string | null }>([
    {
      name: "a 5.1 track kept as MP3, mixed down to stereo",
      inputs: { media: video, track: chosen(audio("ger", null, { channels: 6 }), 1) },
      config: { format: "mp3", bitrate: "320" },
      request: { trackIndex: 1, format: "mp3", sampleRate: null, channels: 2, bitrateKbps: 320 },
      language: "de",
      warning: "Film.mkv: MP3 holds at most two channels, so the 6-channel track is mixed down to stereo.",
    },
    {
      name: "a 5.1 track of an inspected video as FLAC at 16 kHz",
      inputs: { media: info([audio("en", null, { channels: 6 })]) },
      config: { sampleRate: "16000" },
      request: { trackIndex: 0, format: "flac", sampleRate: 16000, channels: null, bitrateKbps: null },
      language: "en",
      warning: null,
    },
    {
      name: "a video of unknown tracks as mono M4A",
      inputs: { media: video },
      config: { format: "m4a", channels: "1" },
      request: { trackIndex: 0, format: "m4a", sampleRate: null, channels: 1, bitrateKbps: 192 },
      language: "",
      warning: null,
    },
  ])("$name", async ({ inputs, config, request, language, warning }) => {
    const { host, requests } = extractingHost();
    const { outputs, record } = await runStep(extractAudioAction, { host, inputs, config });
    expect(requests).toEqual([{ taskId: expect.stringMatching(/^audio-.+/), mediaPath: video.path, outputPath: record.temps[0], ...request }]);
    expect(record.temps[0]).toMatch(new RegExp(`^/tmp/workflow-run-1/[0-9a-z]+-film\\.${request.format}$`));
    expect(outputs.audio).toEqual({ type: "audio-asset", path: record.temps[0], sourcePath: video.path, trackIndex: request.trackIndex, language, format: request.format, temporary: true });
    expect(record.logs.filter((entry) => entry.level === "warn").map((entry) => entry.message)).toEqual(warning ? [warning] : []);
    expect(record.progress).toEqual([{ fraction: undefined, message: "Extracting audio…" }, { fraction: 0.5, message: undefined }]);
    expect(extractAudioAction.describe?.(outputs)).toBe(`Audio track ${request.trackIndex + 1} as ${request.format.toUpperCase()}`);
  });

  it("refuses a track chosen for another file", async () => {
    const { host, requests } = extractingHost();
    const inputs = { media: video, track: chosen(audio("en", null), 0, "/films/Other.mkv") };
    await expect(runStep(extractAudioAction, { host, inputs })).rejects.toThrow("The audio track was chosen for a different file.");
    expect(requests).toEqual([]);
  });

  it("gives two Extract audio steps of one job two scratch files and two task ids", async () => {
    const { host, requests } = extractingHost();
    await runStep(extractAudioAction, { host, inputs: { media: video }, nodeId: "first" });
    await runStep(extractAudioAction, { host, inputs: { media: video }, nodeId: "second" });
    expect(new Set(requests.map((request) => request.outputPath)).size).toBe(2);
    expect(new Set(requests.map((request) => request.taskId)).size).toBe(2);
  });
});

describe("extract subtitles", () => {
  const tracks = [
    subtitle(5, "hdmv_pgs_subtitle", "eng"),
    subtitle(4, "subrip", "eng", "Forced"),
    subtitle(3, "ass", "fre"),
    subtitle(6, "subrip", "eng", "Full"),
    subtitle(7, "subrip", "eng", "SDH"),
    { ...subtitle(9, "subrip", "eng"), is_embedded: false },
  ];

  function extractingHost(written?: (path: string) => string) {
    const host = new FakeHost();
    const calls: [string, number, string][] = [];
    host.extractSubtitleTrack = async (videoPath, trackIndex, outputPath) => {
      calls.push([videoPath, trackIndex, outputPath]);
      return written ? written(outputPath) : outputPath;
    };
    host.readSubtitles = async () => ({ blocks: [block(1, 2, "Hi"), block(3, 4, "There")], format: "srt" });
    return { host, calls };
  }

  it.each([
    { name: "language mode passing over forced and SDH", config: {}, index: 6, suffix: ".en.srt", reason: "Track 3: English “Full” (SRT)" },
    { name: "the first text track in stream order", config: { mode: "first" }, index: 3, suffix: ".fr.srt", reason: "Track 1: French (ASS)" },
    { name: "a track number among text tracks", config: { mode: "number", trackNumber: 2 }, index: 4, suffix: ".en.srt", reason: "Track 2: English “Forced” (SRT)" },
    {
      name: "the first as fallback",
      config: { language: "ja", fallback: "first" },
      index: 3,
      suffix: ".fr.srt",
      reason: "No Japanese text subtitle track in this file; used the first, track 1: French (ASS)",
    },
  ])("text: $name", async ({ config, index, suffix, reason }) => {
    const { host, calls } = extractingHost();
    const { outputs, record } = await runStep(extractSubtitlesAction, { host, inputs: { info: info([], tracks) }, config });
    expect(calls).toEqual([["/films/Film.mkv", index, expect.stringMatching(new RegExp(`/[0-9a-z]+-film${suffix.replaceAll(".", "\\.")}$`))]]);
    expect(record.temps).toEqual([calls[0][2], calls[0][2]]);
    expect(record.logs.map((entry) => entry.message)).toEqual([`Film.mkv: ${reason}.`]);
    const language = suffix.split(".")[1];
    expect(subtitlesOut(outputs)).toMatchObject({ language, origin: "file", sourcePath: "/films/Film.mkv", sourceFormat: "srt" });
    expect(extractSubtitlesAction.describe?.(outputs)).toBe(`2 subtitles, ${language === "en" ? "English" : "French"}`);
  });

  it.each([
    {
      name: "only image tracks, for the text step",
      action: extractSubtitlesAction,
      tracks: [subtitle(2, "dvd_subtitle", "eng")],
      config: {},
      error: "The file has no text subtitle tracks. It has 1 image subtitle track.",
    },
    {
      name: "only text tracks, for the image step",
      action: extractImageSubtitlesAction,
      tracks: [subtitle(2, "subrip", "eng"), subtitle(3, "mov_text", "eng")],
      config: {},
      error: "The file has no image subtitle tracks. It has 2 text subtitle tracks.",
    },
    {
      name: "no track in the language, listing the tracks",
      action: extractSubtitlesAction,
      tracks,
      config: { language: "de" },
      error: /^The file has no German text subtitle track\. It has: 1: French \(ASS\); 2: English “Forced” \(SRT\); 3: English “Full” \(SRT\); 4: English “SDH” \(SRT\)\.$/,
    },
    {
      name: "no such track number",
      action: extractImageSubtitlesAction,
      tracks,
      config: { mode: "number", trackNumber: 2 },
      error: /^The file has no image subtitle track 2\. It has: 1: English \(PGS\)\.$/,
    },
  ])("fails: $name", async ({ action, tracks: given, config, error }) => {
    const { host, calls } = extractingHost();
    await expect(runStep(action, { host, inputs: { info: info([], given) }, config })).rejects.toThrow(error);
    expect(calls).toEqual([]);
  });

  it("fails a track that holds no subtitles", async () => {
    const { host } = extractingHost();
    host.readSubtitles = async () => {
      throw new Error("No subtitles found in x.srt.");
    };
    await expect(runStep(extractSubtitlesAction, { host, inputs: { info: info([], tracks) } })).rejects.toThrow(
      "The subtitle track in Film.mkv holds no subtitles.",
    );
  });

  it.each([
    { name: "a PGS track of unknown language", track: subtitle(2, "hdmv_pgs_subtitle", "und"), written: (path: string) => path, suffix: ".sup", format: "sup", describe: "PGS (Blu-ray)" },
    {
      name: "a VobSub track answered by its .idx",
      track: subtitle(2, "dvd_subtitle", "eng"),
      written: (path: string) => path.replace(/\.sup$/, ".sub"),
      suffix: ".en.idx",
      format: "vobsub",
      describe: "VobSub (DVD)",
    },
  ])("image: $name", async ({ track, written, suffix, format, describe: text }) => {
    const { host, calls } = extractingHost(written);
    const { outputs, record } = await runStep(extractImageSubtitlesAction, { host, inputs: { info: info([], [track]) }, config: { mode: "first" } });
    expect(calls[0][2]).toMatch(/-film(\.en)?\.sup$/);
    const file = outputs.file;
    expect(file).toEqual({ type: "raw-subtitle-file", path: expect.stringMatching(new RegExp(`-film${suffix.replaceAll(".", "\\.")}$`)), name: expect.any(String), format, mediaPath: "/films/Film.mkv" });
    expect(record.temps).toContain(file.type === "raw-subtitle-file" ? file.path : "");
    expect(extractImageSubtitlesAction.describe?.(outputs)).toBe(text);
  });
});
