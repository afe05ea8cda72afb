import { describe, expect, it } from "vitest";
import type { EmbedOptions, SubtitleFileEntry } from "../../media/embedHelpers";
import { NothingToDo } from "../model/errors";
import type { PlaceRequest } from "../host/hostTypes";
import type { MediaFileValue, PortValue, SubtitleFileValue } from "../model/portValues";
import { FakeHost } from "../run/runnerTestKit";
import { runStep, type StepCall } from "./stepTestKit";
import { embedAction } from "./outputActions";

const video = (path: string): MediaFileValue => ({ type: "media-file", path, name: path.split("/").pop() as string });

const subtitleFile = (format: SubtitleFileValue["format"], language = "en"): SubtitleFileValue => ({
  type: "subtitle-file",
  format,
  content: `text as ${format}`,
  language,
  cueCount: 1,
  sourcePath: "/films/Film.mkv",
});

interface EmbedCall {
  video: string;
  subtitles: SubtitleFileEntry[];
  options: EmbedOptions;
}

/** A host that writes scratch files into memory, lists the given files beside the video and answers the embedding's path. */
function embedHost(siblings: string[] = [], answer?: (videoPath: string) => string) {
  const host = new FakeHost();
  const placed: PlaceRequest[] = [];
  const embeds: EmbedCall[] = [];
  host.placeFile = async (request) => {
    placed.push(request);
    return { status: "placed", path: request.destination, replaced: false };
  };
  host.findSiblingSubtitles = async () => siblings;
  host.embedSubtitles = async (videoPath, subtitles, options) => {
    embeds.push({ video: videoPath, subtitles: [...subtitles], options });
    return answer ? answer(videoPath) : videoPath.replace(/\.[^.]+$/, ".subs.mkv");
  };
  return { host, placed, embeds };
}

function embed(call: StepCall & { host: FakeHost }) {
  return runStep(embedAction, { sourcePath: "/films/Film.mkv", ...call });
}

describe("embed in video", () => {
  it("writes the connected files to scratch files, file first, and adds them as a new copy", async () => {
    const { host, placed, embeds } = embedHost();
    const { outputs, record } = await embed({
      host,
      inputs: { media: video("/films/Film.mkv"), file: subtitleFile("srt", "de"), extra: subtitleFile("ass", "und") },
      config: { removeExisting: true },
    });
    expect(placed.map(({ destination, content, source, replace }) => ({ name: destination.split("-").pop(), content, source, replace }))).toEqual([
      { name: "Film.embed0.srt", content: "text as srt", source: null, replace: true },
      { name: "Film.embed1.ass", content: "text as ass", source: null, replace: true },
    ]);
    expect(record.temps).toEqual(placed.map((request) => request.destination));
    expect(embeds).toEqual([
      {
        video: "/films/Film.mkv",
        subtitles: [
          { path: placed[0].destination, language: "de" },
          { path: placed[1].destination, language: "" },
        ],
        options: { output: "new_file", makeDefault: true, removeExisting: true },
      },
    ]);
    expect(record.progress).toEqual([{ fraction: undefined, message: "Adding 2 subtitle tracks…" }]);
    expect(record.logs).toEqual([{ message: "Film.mkv → Film.subs.mkv in /films.", level: "info" }]);
    expect(outputs.saved).toEqual({ type: "output-file", path: "/films/Film.subs.mkv", kind: "video", skipped: false, replaced: false });
    expect(embedAction.describe?.(outputs)).toBe("Saved Film.subs.mkv");
  });

  it("makes an MKV copy of a video whose container cannot hold subtitles", async () => {
    const { host } = embedHost();
    const { outputs, record } = await embed({ host, inputs: { media: video("/clips/clip.avi"), file: subtitleFile("srt") } });
    expect(record.logs).toEqual([
      { message: "clip.avi: this container cannot hold subtitles, so the copy is an MKV.", level: "warn" },
      { message: "clip.avi → clip.subs.mkv (MKV copy) in /clips.", level: "info" },
    ]);
    expect(record.progress).toEqual([{ fraction: undefined, message: "Adding the subtitle track…" }]);
    expect(outputs.saved).toMatchObject({ path: "/clips/clip.subs.mkv" });
  });

  it.each([
    { video: "/films/Film.mp4", warning: "Film.mp4: MP4 keeps the text but not ASS styling (fonts, colours, positions)." },
    { video: "/films/Film.mov", warning: "Film.mov: MP4 keeps the text but not ASS styling (fonts, colours, positions)." },
    { video: "/films/Film.webm", warning: "Film.webm: WebM keeps the text but not ASS styling (fonts, colours, positions)." },
    { video: "/films/Film.mkv", warning: null },
  ])("ASS into $video", async ({ video: path, warning }) => {
    const { host } = embedHost([], (videoPath) => videoPath.replace(/(\.[^.]+)$/, ".subs$1"));
    const { record } = await embed({ host, inputs: { media: video(path), file: subtitleFile("ass") } });
    expect(record.logs.filter((entry) => entry.level === "warn").map((entry) => entry.message)).toEqual(warning ? [warning] : []);
  });

  it("adds the subtitle files beside the video with their names' languages, leaving out what this run saved", async () => {
    const siblings = ["/films/Film.en.srt", "/films/Film.de.ass", "/films/Film.webvtt", "/films/Film.fr.srt"];
    const { host, embeds } = embedHost(siblings);
    const { record } = await embed({
      host,
      config: { sidecars: true, makeDefault: false },
      run: { isOutputPath: (path) => path === "/films/Film.fr.srt" },
      inputs: { media: video("/films/Film.mkv") },
    });
    expect(embeds[0].subtitles).toEqual([
      { path: "/films/Film.en.srt", language: "en" },
      { path: "/films/Film.de.ass", language: "de" },
    ]);
    expect(embeds[0].options).toEqual({ output: "new_file", makeDefault: false, removeExisting: false });
    expect(record.logs[0]).toEqual({ message: "Film.mkv: 3 subtitle files beside it.", level: "info" });
  });

  it("skips, as not needed, a video without subtitle files beside it when only those were asked for", async () => {
    const { host, embeds } = embedHost();
    const step = embed({ host, config: { sidecars: true }, inputs: { media: video("/films/Film.mkv") } });
    await expect(step).rejects.toBeInstanceOf(NothingToDo);
    await expect(step).rejects.toThrow("There are no subtitle files beside Film.mkv; nothing to embed.");
    expect(embeds).toEqual([]);
  });

  it.each<{ name: string; inputs: Record<string, PortValue>; error: string }>([
    {
      name: "nothing connected and the files beside it not asked for",
      inputs: { media: video("/films/Film.mkv") },
      error: 'Nothing to embed: connect a subtitle file, or turn on "Also add the subtitle files beside the video".',
    },
    {
      name: "a TXT subtitle file",
      inputs: { media: video("/films/Film.mkv"), file: subtitleFile("txt") },
      error: "TXT cannot be embedded; create the subtitle file as SRT, ASS or WebVTT.",
    },
    { name: "no video", inputs: { file: subtitleFile("srt") }, error: "The 'media' input did not arrive." },
  ])("fails with $name", async ({ inputs, error }) => {
    const { host, embeds } = embedHost();
    await expect(embed({ host, inputs })).rejects.toThrow(error);
    expect(embeds).toEqual([]);
  });

  it("fails when the scratch file could not be written", async () => {
    const { host, embeds } = embedHost();
    host.placeFile = async (request) => ({ status: "exists", path: request.destination, replaced: false });
    await expect(embed({ host, inputs: { media: video("/films/Film.mkv"), file: subtitleFile("srt") } })).rejects.toThrow(
      "The subtitles could not be prepared for embedding.",
    );
    expect(embeds).toEqual([]);
  });

  it.each([
    { name: "the video itself", answer: "/FILMS/Film.mkv", inputs: [] as string[], error: "Embedding would have replaced Film.mkv, which this workflow is reading." },
    { name: "another input of the run", answer: "/films/Other.mkv", inputs: ["/films/other.mkv"], error: "Embedding would have replaced Other.mkv, which this workflow is reading." },
  ])("refuses a result that is $name", async ({ answer, inputs, error }) => {
    const { host } = embedHost([], () => answer);
    const step = embed({
      host,
      run: { isInputPath: (path) => inputs.includes(path.toLowerCase()) },
      inputs: { media: video("/films/Film.mkv"), file: subtitleFile("srt") },
    });
    await expect(step).rejects.toThrow(error);
  });
});
