import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge, settle } from "./bridge/mockBridge";
import { extractKeyPrefix, taskCancels, taskNames, type TaskName } from "./taskNames";

describe("keys and labels", () => {
  test.each<{ name: TaskName; key: string; label: string }>([
    { name: taskNames.install("ffmpeg", "FFmpeg"), key: "install:ffmpeg", label: "Installing FFmpeg" },
    { name: taskNames.install("whisper-base"), key: "install:whisper-base", label: "Installing whisper-base" },
    { name: taskNames.transcribe("/v/My Film.mp4"), key: "transcribe:/v/My Film.mp4", label: "Transcribing My Film.mp4" },
    { name: taskNames.transcribe("C:\\v\\clip.mkv"), key: "transcribe:C:\\v\\clip.mkv", label: "Transcribing clip.mkv" },
    { name: taskNames.extract("/v/a.mkv", 3), key: "extract:/v/a.mkv:3", label: "Extracting subtitles from a.mkv" },
    { name: taskNames.embed("/v/a.mp4"), key: "embed:/v/a.mp4", label: "Embedding subtitles into a.mp4" },
    { name: taskNames.unsaved("/s/a.srt"), key: "unsaved:/s/a.srt", label: "Unsaved changes in a.srt" },
    { name: taskNames.translateBulk(1), key: "translate-bulk", label: "Bulk translating 1 file" },
    { name: taskNames.translateBulk(3), key: "translate-bulk", label: "Bulk translating 3 files" },
    { name: taskNames.aiCleanup(), key: "ai-cleanup", label: "AI cleaning subtitles" },
    { name: taskNames.aiCleanup("a.srt"), key: "ai-cleanup", label: "AI cleaning a.srt" },
    { name: taskNames.workflowRun("Nightly"), key: "workflow-run", label: "Running the workflow “Nightly”" },
    { name: taskNames.sermonJob("s1", "transcribe", "Transcribing the sermon"), key: "sermon-s1:transcribe", label: "Transcribing the sermon" },
    { name: taskNames.youtubeAudio("dQw4"), key: "youtube:audio:dQw4", label: "Downloading YouTube audio" },
  ])("$key is labelled $label", ({ name, key, label }) => {
    expect(name).toEqual({ key, label });
  });

  test("the extraction prefix matches a file's tracks and not a longer file name", () => {
    const prefix = extractKeyPrefix("/v/a.mkv");
    expect(taskNames.extract("/v/a.mkv", 0).key.startsWith(prefix)).toBe(true);
    expect(taskNames.extract("/v/a.mkv.bak", 0).key.startsWith(prefix)).toBe(false);
  });
});

describe("cancel actions", () => {
  let host: MockBridge;
  beforeEach(() => {
    host = new MockBridge().install();
  });
  afterEach(() => host.uninstall());

  test.each([
    { answers: [true], result: true, asked: 1 },
    { answers: [false, true], result: true, asked: 2 },
    { answers: [false, false, false, false], result: false, asked: 4 },
  ])("a transcription cancel answered $answers gives $result after $asked asks", async ({ answers, result, asked }) => {
    let n = 0;
    host.answer("cancel_transcribe", () => answers[n++] ?? false);
    let outcome: unknown;
    void Promise.resolve(taskCancels.transcribe("/v/a.mp4")()).then((v) => (outcome = v));
    await settle();
    while (outcome === undefined) await host.clock.advance(250);
    expect(outcome).toBe(result);
    expect(host.callsOf("cancel_transcribe")).toEqual(Array(asked).fill({ video_path: "/v/a.mp4" }));
  });

  test("extraction and embedding cancels send their keys", async () => {
    host.answer("cancel_extract", true).answer("cancel_embed", true);
    await expect(taskCancels.extract("/v/a.mkv", 2)()).resolves.toBe(true);
    await expect(taskCancels.embed("/v/a.mp4")()).resolves.toBe(true);
    expect(host.callsOf("cancel_extract")).toEqual([{ video_path: "/v/a.mkv", track_index: 2 }]);
    expect(host.callsOf("cancel_embed")).toEqual([{ video_path: "/v/a.mp4" }]);
  });

  test("an install cancel asks the back end once and answers true", async () => {
    host.answer("cancel_download", null);
    await expect(taskCancels.install("ffmpeg")()).resolves.toBe(true);
    expect(host.callsOf("cancel_download")).toEqual([{ dependency: "ffmpeg" }]);
  });
});
