import { describe, expect, it } from "vitest";
import type { HostTranscribeRequest } from "../host/hostTypes";
import type { AudioSelectionValue, MediaFileValue, RawSubtitleFileValue } from "../model/portValues";
import { FakeHost } from "../run/runnerTestKit";
import { block, runStep, subtitlesOut } from "./stepTestKit";
import { convertAction, transcribeAction } from "./subtitleActions";

const video: MediaFileValue = { type: "media-file", path: "/films/Film.mkv", name: "Film.mkv" };

function selection(mediaPath: string, trackIndex = 1): AudioSelectionValue {
  return {
    type: "audio-selection",
    mediaPath,
    trackIndex,
    track: { language: "en", title: null, codec: "aac", channels: 2, default: false },
    reason: "Track 2 (AAC 2.0), as chosen",
    usedFallback: false,
  };
}

/** A host whose transcription writes a file of `size` bytes holding `blocks` (none: unreadable). */
function transcribingHost(size: number, blocks = [block(1, 2, "Hello")]) {
  const host = new FakeHost();
  const requests: HostTranscribeRequest[] = [];
  host.transcribe = async (request, _signal, progress) => {
    requests.push(request);
    progress(0.5, "Transcribing…");
    host.files.set(request.outputPath, { size, modified: 0 });
    return request.outputPath;
  };
  host.readSubtitles = async (path) => {
    if (!host.files.has(path)) throw new Error(`Could not read ${path}: no such file`);
    if (blocks.length === 0) throw new Error(`No subtitles found in ${path.split("/").pop()}.`);
    return { blocks, format: "srt" };
  };
  return { host, requests };
}

describe("transcribe", () => {
  it("passes on the transcript in the chosen language, read from a scratch file of the job", async () => {
    const { host, requests } = transcribingHost(120);
    const { outputs, record } = await runStep(transcribeAction, {
      host,
      inputs: { media: video },
      config: { language: "nl", model: "small" },
      parallel: 3,
    });
    expect(subtitlesOut(outputs)).toEqual({
      type: "subtitles",
      blocks: [expect.objectContaining({ text: "Hello" })],
      language: "nl",
      origin: "transcription",
      sourcePath: "/films/Film.mkv",
    });
    expect(requests).toEqual([
      { mediaPath: "/films/Film.mkv", language: "nl", model: "small", outputPath: record.temps[0], parallelJobs: 3 },
    ]);
    expect(record.temps[0]).toMatch(/^\/tmp\/workflow-run-1\/[0-9a-z]+-film\.nl\.srt$/);
    expect(record.progress).toEqual([
      { fraction: undefined, message: "Starting…" },
      { fraction: 0.5, message: "Transcribing…" },
    ]);
    expect(transcribeAction.describe?.(outputs)).toBe("1 subtitle");
  });

  it.each([
    { name: "an empty transcript", size: 0, written: true, error: "The speech engine found no speech to transcribe in Film.mkv." },
    { name: "a transcript of 15 bytes", size: 15, written: true, error: "The speech engine found no speech to transcribe in Film.mkv." },
    {
      name: "an unreadable transcript of 16 bytes",
      size: 16,
      written: true,
      error: /^The transcript of Film\.mkv could not be read: No subtitles found in [0-9a-z]+-film\.en\.srt\.$/,
    },
    { name: "no transcript at all", size: 0, written: false, error: /^The transcript of Film\.mkv could not be read: Could not read / },
  ])("fails on $name with its sentence", async ({ size, written, error }) => {
    const { host } = transcribingHost(size, []);
    if (!written) host.transcribe = async (request) => request.outputPath;
    await expect(runStep(transcribeAction, { host, inputs: { media: video }, config: { language: "en", model: "base" } })).rejects.toThrow(error);
  });

  it.each([
    { model: "base", vocabulary: "  Ferrow, Quill  ", sent: "Ferrow, Quill" },
    { model: "base", vocabulary: "   ", sent: undefined },
    { model: "parakeet", vocabulary: "Ferrow", sent: undefined },
    { model: "qwen3-asr", vocabulary: "Ferrow", sent: undefined },
  ])("sends the vocabulary '$vocabulary' to $model as $sent", async ({ model, vocabulary, sent }) => {
    const { host, requests } = transcribingHost(120);
    await runStep(transcribeAction, { host, inputs: { media: video }, config: { language: "en", model, vocabulary } });
    expect(requests[0].vocabulary).toBe(sent);
    expect("vocabulary" in requests[0]).toBe(sent !== undefined);
  });

  it("takes the chosen audio track and logs why it was chosen", async () => {
    const { host, requests } = transcribingHost(120);
    const { record } = await runStep(transcribeAction, {
      host,
      inputs: { media: { ...video, type: "media-file" }, track: selection("/FILMS\\film.MKV", 2) },
    });
    expect(requests[0].audioTrack).toBe(2);
    expect(record.logs).toEqual([{ message: "Film.mkv: Track 2 (AAC 2.0), as chosen.", level: "info" }]);
  });

  it("refuses an audio track chosen for another file without transcribing", async () => {
    const { host, requests } = transcribingHost(120);
    await expect(runStep(transcribeAction, { host, inputs: { media: video, track: selection("/films/Other.mkv") } })).rejects.toThrow(
      "The audio track was chosen for a different file.",
    );
    expect(requests).toEqual([]);
  });

  it.each([
    { name: "no video", inputs: {}, error: "The 'media' input did not arrive." },
    { name: "subtitles on the video input", inputs: { media: { type: "subtitles" } }, error: "The 'media' input did not arrive." },
    { name: "a video on the track input", inputs: { media: video, track: video }, error: "The 'track' input has the wrong kind of value." },
  ])("refuses $name", async ({ inputs, error }) => {
    const { host } = transcribingHost(120);
    await expect(runStep(transcribeAction, { host, inputs: inputs as never })).rejects.toThrow(error);
  });

  it("gives two Transcribe steps of one file two scratch files", async () => {
    const { host } = transcribingHost(120);
    const first = await runStep(transcribeAction, { host, inputs: { media: video }, nodeId: "asr-1" });
    const second = await runStep(transcribeAction, { host, inputs: { media: video }, nodeId: "asr-2" });
    expect(first.record.temps[0]).not.toBe(second.record.temps[0]);
  });
});

describe("convert to text", () => {
  function convertingHost(blocks = [block(1, 2, "Hello")]) {
    const host = new FakeHost();
    const calls: string[][] = [];
    host.convertSubtitles = async (input, output, _signal, progress) => {
      calls.push([input, output]);
      progress(undefined, "Page 1 of 3");
    };
    host.readSubtitles = async () => {
      if (blocks.length === 0) throw new Error("No subtitles found in out.srt.");
      return { blocks, format: "srt" };
    };
    return { host, calls };
  }

  const raw = (name: string, format: RawSubtitleFileValue["format"], mediaPath?: string): RawSubtitleFileValue => ({
    type: "raw-subtitle-file",
    path: `/discs/${name}`,
    name,
    format,
    ...(mediaPath ? { mediaPath } : {}),
  });

  it.each([
    { file: raw("Film.en.sup", "sup"), log: "Converting Film.en.sup (PGS (Blu-ray)) — this can take minutes.", message: "Recognising text…", language: "en" },
    { file: raw("Film.forced.idx", "vobsub"), log: "Converting Film.forced.idx (VobSub (DVD)) — this can take minutes.", message: "Recognising text…", language: "und" },
    { file: raw("Film.ger.sub", "microdvd"), log: "Converting Film.ger.sub (MicroDVD).", message: "Converting…", language: "de" },
  ])("converts $file.name with its log line, message and language", async ({ file, log, message, language }) => {
    const { host, calls } = convertingHost();
    const { outputs, record } = await runStep(convertAction, { host, inputs: { file } });
    expect(record.logs).toEqual([{ message: log, level: "info" }]);
    expect(record.progress).toEqual([
      { fraction: undefined, message },
      { fraction: undefined, message: "Page 1 of 3" },
    ]);
    expect(calls).toEqual([[file.path, record.temps[0]]]);
    expect(record.temps[0]).toMatch(/\.srt$/);
    expect(subtitlesOut(outputs)).toMatchObject({ language, origin: "file", sourcePath: file.path });
  });

  it("names the video an extracted file came from as the source", async () => {
    const { host } = convertingHost();
    const { outputs } = await runStep(convertAction, { host, inputs: { file: raw("x.sup", "sup", "/films/Film.mkv") } });
    expect(subtitlesOut(outputs).sourcePath).toBe("/films/Film.mkv");
  });

  it("fails with its sentence when the conversion gave nothing to read", async () => {
    const { host } = convertingHost([]);
    await expect(runStep(convertAction, { host, inputs: { file: raw("Film.sup", "sup") } })).rejects.toThrow("No subtitles were found in Film.sup.");
  });
});
