// The Extract and Embed queues and their progress stores over the real back end (quillora-cli,
// Debian's ffmpeg and ffprobe): a generated MKV with an English SubRip track and a German
// subtitle file beside it, probed, listed as subtitle sources, extracted and embedded.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { CliBridge } from "../shell/bridge/cliBridge";
import { scanVideoFile } from "../media/mediaCommands";
import { listSubtitleSources, sidecarSubtitlePaths } from "../media/subtitleSources";
import type { VideoFile } from "../media/mediaKinds";
import { embedQueue } from "./embedQueue";
import { extractionJob, extractionQueue } from "./extractionQueue";
import { embedProgress, extractProgress, type EmbedProgressEntry, type ExtractProgressEntry } from "./progressStores";

const run = promisify(execFile);

let bridge: CliBridge;
let folder: string;
let movie: string;
let probed: VideoFile;

const SRT = "1\n00:00:00,200 --> 00:00:00,900\nHello there\n\n2\n00:00:01,000 --> 00:00:01,800\nSecond line\n";

/** Settles when the queue's batch has ended. */
function batchEnd(queue: typeof extractionQueue | typeof embedQueue): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      const batch = queue.getSnapshot().batch;
      if (batch && !batch.active) {
        stop();
        resolve();
      }
    };
    const stop = queue.subscribe(check);
    check();
  });
}

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  bridge.services.linkSystemFfmpeg();
  await Promise.all([extractProgress.start(), embedProgress.start()]);
  folder = join(bridge.folders.home, "Films");
  mkdirSync(folder, { recursive: true });
  movie = join(folder, "Movie.mkv");
  const srt = join(bridge.folders.temp, "inside.srt");
  writeFileSync(srt, SRT);
  await run("ffmpeg", [
    ...["-v", "error", "-y"],
    ...["-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2"],
    ...["-f", "lavfi", "-i", "sine=frequency=440:duration=2"],
    ...["-i", srt],
    ...["-map", "0:v", "-map", "1:a", "-map", "2:s", "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt"],
    ...["-metadata:s:s:0", "language=eng"],
    movie,
  ]);
  writeFileSync(join(folder, "Movie.de.srt"), SRT.replace("Hello there", "Hallo"));
  probed = await scanVideoFile(movie);
}, 60_000);

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

beforeEach(() => {
  extractionQueue.dismissBatch();
  embedQueue.dismissBatch();
});

test("the probe's sidecar is offered at its own path; the text track is a source", () => {
  expect(sidecarSubtitlePaths(probed)).toEqual([join(folder, "Movie.de.srt")]);
  expect(listSubtitleSources(probed)).toEqual([
    { id: "embedded-2", label: expect.stringMatching(/^Embedded: eng \(/), type: "embedded", trackIndex: 2, language: "eng" },
    { id: `file-${join(folder, "Movie.de.srt")}`, label: "Sidecar: Movie.de.srt", type: "file", path: join(folder, "Movie.de.srt"), language: "de" },
  ]);
});

describe("the queues", () => {
  test("an extraction writes Movie.track2.eng.srt beside the video; the store saw its start and its completion", async () => {
    const seen: ExtractProgressEntry[] = [];
    const stop = extractProgress.subscribe(() => {
      const entry = extractProgress.getExtractions().get(`${movie}:2`);
      if (entry) seen.push(entry);
    });
    const track = probed.subtitle_tracks.find((candidate) => candidate.is_embedded)!;
    extractionQueue.enqueue([extractionJob(movie, track.index, track.language)]);
    await batchEnd(extractionQueue);
    stop();
    const written = join(folder, "Movie.track2.eng.srt");
    expect(extractionQueue.getSnapshot().results.get(`${movie}:2`)).toEqual({ ok: true, output: written });
    expect(readFileSync(written, "utf8")).toContain("Hello there");
    expect(seen[0]).toEqual({ videoPath: movie, trackIndex: 2, status: "extracting" });
    expect(seen.at(-1)).toMatchObject({ status: "completed", percentage: 100, output: written, isImageBased: false, message: "Extracted successfully" });
  }, 60_000);

  test("an embedding saves Movie.subs.mkv with the German file as a track; its progress completes", async () => {
    const statuses: EmbedProgressEntry[] = [];
    const stop = embedProgress.subscribe(() => {
      const entry = embedProgress.getAll().get(movie);
      if (entry) statuses.push(entry);
    });
    embedQueue.enqueue([
      { key: movie, subtitles: [{ path: join(folder, "Movie.de.srt"), language: "de" }], options: { output: "new_file", makeDefault: true, removeExisting: true } },
    ]);
    await batchEnd(embedQueue);
    stop();
    const output = join(folder, "Movie.subs.mkv");
    expect(embedQueue.getSnapshot().results.get(movie)).toEqual({ ok: true, output });
    expect(existsSync(output)).toBe(true);
    const streams = JSON.parse(
      (await run("ffprobe", ["-v", "error", "-select_streams", "s", "-show_entries", "stream=codec_name:stream_tags=language", "-of", "json", output])).stdout,
    ).streams;
    expect(streams.map((stream: { tags?: { language?: string } }) => stream.tags?.language)).toEqual(["deu"]);
    expect(statuses[0]).toEqual({ status: "embedding", message: "Starting…" });
    expect(statuses.some((entry) => entry.status === "embedding" && entry.percentage === undefined && entry.message === "Preparing…")).toBe(true);
    expect(statuses.at(-1)?.status).toBe("completed");
  }, 60_000);
});
