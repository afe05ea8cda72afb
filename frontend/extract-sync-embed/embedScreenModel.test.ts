import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { settle } from "../shell/bridge/mockBridge";
import type { JobQueueSnapshot } from "../shell/jobQueue";
import { embedMediaList } from "../media/mediaLists";
import { runQueuedEmbed } from "./embedQueue";
import { addFiles, embedBatchCurrent, embedRowState, initialEmbedScreenState, offeredSubtitles, tickedSubtitles } from "./embedScreenModel";
import { MediaJobsBackEnd, probedVideo } from "./testBackEnd";

const snapshot = (fields: Partial<JobQueueSnapshot<string>> = {}): JobQueueSnapshot<string> => ({ queued: [], running: [], results: new Map(), batch: null, ...fields });

describe("offered subtitles", () => {
  const video = probedVideo("C:\\Films\\Clip.mkv", [
    { index: -1, codec: "srt", language: "en", title: "C:\\Films\\Clip.en.srt", is_embedded: false },
    { index: -2, codec: "sup", language: "", title: "C:\\Films\\Clip.sup", is_embedded: false },
  ]);

  test('repeats are dropped with "\\" read as "/" and case ignored; the first stays', () => {
    const state = addFiles(initialEmbedScreenState(), video.info.path, ["c:/films/CLIP.EN.SRT", "C:/Films/Clip.nl.srt", "C:\\Films\\clip.NL.srt"]);
    expect(offeredSubtitles(video, state).map(({ path, language, added }) => ({ path, language, added }))).toEqual([
      { path: "C:\\Films\\Clip.en.srt", language: "en", added: false },
      { path: "C:/Films/Clip.nl.srt", language: "nl", added: true },
    ]);
  });

  test("a video that is not ready has nothing ticked", () => {
    expect(tickedSubtitles({ ...video, status: "scanning" }, initialEmbedScreenState())).toEqual([]);
    expect(tickedSubtitles(video, initialEmbedScreenState())).toEqual([{ path: "C:\\Films\\Clip.en.srt", language: "en" }]);
  });
});

test.each([
  { name: "the answer is the video itself (another spelling)", output: "c:/films/clip.mkv", label: "Original updated" },
  { name: "a new file", output: "C:\\Films\\Clip.subs.mkv", label: "Clip.subs.mkv" },
])("finished: $name", ({ output, label }) => {
  const done = snapshot({ results: new Map([["C:\\Films\\Clip.mkv", { ok: true as const, output }]]) });
  expect(embedRowState("C:\\Films\\Clip.mkv", done, new Map())).toEqual({ kind: "done", output, label });
});

test("the batch bar follows the running video: its share and name — message", () => {
  const running = snapshot({ running: ["/v/clip.mkv"] });
  expect(embedBatchCurrent(running, new Map([["/v/clip.mkv", { status: "embedding", percentage: 40, message: "Embedding subtitles" }]]))).toEqual({
    fraction: 0.4,
    label: "clip.mkv — Embedding subtitles",
  });
  expect(embedBatchCurrent(running, new Map([["/v/clip.mkv", { status: "embedding", message: "Preparing…" }]]))).toEqual({ fraction: 0, label: "clip.mkv — Preparing…" });
});

describe("an embedding job", () => {
  const backEnd = new MediaJobsBackEnd();
  beforeAll(() => {
    backEnd.bridge.install();
    backEnd.bridge.fs.mkdir("/home/tester/v", true);
    backEnd.bridge.fs.writeText("/home/tester/v/a.en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterAll(() => backEnd.bridge.uninstall());

  test.each([
    { name: "a replaced video in the list is probed again", output: "/home/tester/v/a.mkv", inList: true, probed: 1 },
    { name: "a new file leaves the video alone", output: "/home/tester/v/a.subs.mkv", inList: true, probed: 0 },
    { name: "a replaced video no longer in the list is not added back", output: "/home/tester/v/a.mkv", inList: false, probed: 0 },
  ])("$name", async ({ output, inList, probed }) => {
    const video = "/home/tester/v/a.mkv";
    embedMediaList.clear();
    backEnd.bridge.calls.length = 0;
    backEnd.probes.set(video, probedVideo(video, [{ index: 2 }]));
    if (inList) embedMediaList.addFile(probedVideo(video));
    const run = runQueuedEmbed({ key: video, subtitles: [{ path: "/home/tester/v/a.en.srt", language: "en" }], options: { output: "replace", makeDefault: true, removeExisting: false } });
    await settle();
    backEnd.finishEmbedding(video, output);
    expect(await run).toBe(output);
    expect(backEnd.bridge.callsOf("scan_video_file")).toHaveLength(probed);
    expect(embedMediaList.has(video)).toBe(inList);
    if (probed) expect(embedMediaList.getFiles()[0].subtitle_tracks).toHaveLength(1);
  });
});
