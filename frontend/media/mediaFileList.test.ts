import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { formatDuration } from "./mediaCommands";
import { addPathsToList, filterFiles, fileTaskKeys, MediaFileList, scanErrorLastLine } from "./mediaFileList";
import { isAudioPath, isVideoPath, scanningPlaceholder, type VideoFile } from "./mediaKinds";
import { batchBarView } from "./batchBar";

function probed(path: string, size = 1000): VideoFile {
  const entry = scanningPlaceholder(path);
  return { ...entry, info: { ...entry.info, size, duration: 12, format: "matroska,webm" }, status: "ready", audio_streams: 1 };
}

describe("media kinds", () => {
  test.each([
    { path: "C:\\clips\\talk.MKV", video: true, audio: false },
    { path: "/home/a/b.mp4", video: true, audio: false },
    { path: "C:\\v\\xmp4", video: false, audio: false },
    { path: "/music/song.FLAC", video: false, audio: true },
    { path: "/a.folder.mp4/notes.txt", video: false, audio: false },
  ])("$path: video $video, audio $audio", ({ path, video, audio }) => {
    expect(isVideoPath(path)).toBe(video);
    expect(isAudioPath(path)).toBe(audio);
  });
});

test.each([
  { seconds: 3725, text: "1:02:05" },
  { seconds: 59.9, text: "0:59" },
  { seconds: 0, text: "0:00" },
  { seconds: 600, text: "10:00" },
  { seconds: Number.NaN, text: "0:00" },
])("formatDuration($seconds) is $text", ({ seconds, text }) => {
  expect(formatDuration(seconds)).toBe(text);
});

test.each([
  { name: "a path before the reason is dropped", error: "ffprobe failed\n/home/u/v/a.mkv: Invalid data found when processing input\n", line: "Invalid data found when processing input" },
  { name: "a Windows path before the reason is dropped", error: "C:\\v\\a.mkv: Permission denied", line: "Permission denied" },
  { name: "a line without a path stays whole", error: "first\nProbe failed: no streams", line: "Probe failed: no streams" },
  { name: "trailing blank lines are skipped", error: "only line\n\n   \n", line: "only line" },
])("scan error's last line: $name", ({ error, line }) => {
  expect(scanErrorLastLine(error)).toBe(line);
});

describe("search and running work", () => {
  const files = [probed("D:\\Talks\\x.mp4"), probed("D:\\Films\\talk show.mkv"), probed("D:\\Films\\other.mkv")];

  test.each([
    { query: "", expected: 3 },
    { query: "  ", expected: 3 },
    { query: "Talk", expected: 2 },
    { query: "OTHER", expected: 1 },
    { query: "nothing", expected: 0 },
  ])("query '$query' shows $expected files", ({ query, expected }) => {
    expect(filterFiles(files, query)).toHaveLength(expected);
  });

  test("a file's tasks: extraction tasks by track, other screens by the exact key", () => {
    const tasks = new Map([
      ["extract:/v/a.mkv:2", { label: "Extracting subtitles from a.mkv" }],
      ["extract:/v/a.mkv.old:2", { label: "other" }],
      ["transcribe:/v/a.mkv", { label: "Transcribing a.mkv" }],
      ["transcribe:/v/a.mkv.bak", { label: "other" }],
    ]);
    expect(fileTaskKeys(tasks, "extract", "/v/a.mkv")).toEqual(["extract:/v/a.mkv:2"]);
    expect(fileTaskKeys(tasks, "transcribe", "/v/a.mkv")).toEqual(["transcribe:/v/a.mkv"]);
  });
});

describe("adding paths", () => {
  let bridge: MockBridge;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    bridge = new MockBridge().install();
    errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => bridge.uninstall());

  test("a video is probed, a folder searched for videos, anything else skipped with a log line", async () => {
    bridge.answer("scan_video_file", (args: Record<string, unknown>) => probed(String(args.file_path)));
    bridge.answer("scan_directory_for_videos", (args: Record<string, unknown>) => {
      if (args.directory_path === "C:\\clips") return ["C:\\clips\\a.mp4", "C:\\clips\\b.mkv"];
      throw "Path is not a directory";
    });
    const list = new MediaFileList();
    await addPathsToList(list, ["C:\\clips\\talk.MKV", "C:\\clips", "C:\\notes.txt"]);
    expect(list.getFiles().map((file) => file.info.path)).toEqual(["C:\\clips\\talk.MKV", "C:\\clips\\a.mp4", "C:\\clips\\b.mkv"]);
    expect(bridge.callsOf("scan_directory_for_videos").map((args) => args.directory_path)).toEqual(["C:\\clips", "C:\\notes.txt"]);
    expect(errors).toHaveBeenCalledWith("Skipping dropped path that is neither a video nor a folder:", "Path is not a directory");
  });

  test("adding a video twice keeps one entry, replaced in place by the second scan", async () => {
    let size = 1;
    bridge.answer("scan_video_file", (args: Record<string, unknown>) => probed(String(args.file_path), size++));
    const list = new MediaFileList();
    await addPathsToList(list, ["/v/a.mp4", "/v/b.mp4"]);
    await addPathsToList(list, ["/v/a.mp4"]);
    expect(list.getFiles().map((file) => [file.info.path, file.info.size])).toEqual([
      ["/v/a.mp4", 3],
      ["/v/b.mp4", 2],
    ]);
  });

  test("a failed probe leaves the entry with status error and the error text", async () => {
    bridge.fail("scan_video_file", "ffprobe failed\n/v/a.mp4: Invalid data found when processing input");
    const list = new MediaFileList();
    const seen: string[] = [];
    list.subscribe(() => seen.push(list.getFiles()[0]?.status ?? "none"));
    await addPathsToList(list, ["/v/a.mp4"]);
    expect(seen).toEqual(["scanning", "error"]);
    expect(list.getFiles()[0].scanError).toContain("Invalid data");
    expect(errors).toHaveBeenCalledWith("Failed to scan video file:", expect.stringContaining("Invalid data"));
  });
});

describe("batch bar", () => {
  const words = { verbs: ["Extracting", "Extracted"] as const, nouns: ["track", "tracks"] as const };
  test.each([
    { name: "no batch", batch: null, running: 1, fraction: 0, view: { kind: "hidden" } },
    { name: "a total of 0", batch: { total: 0, done: 0, failed: 0, active: true }, running: 1, fraction: 0, view: { kind: "hidden" } },
    {
      name: "one of three done, the running job half way",
      batch: { total: 3, done: 1, failed: 0, active: true },
      running: 1,
      fraction: 0.5,
      view: { kind: "running", text: "Extracting 2 of 3 tracks", percent: 50 },
    },
    {
      name: "two at once with a failure",
      batch: { total: 4, done: 1, failed: 1, active: true },
      running: 2,
      fraction: 1,
      view: { kind: "running", text: "Extracting 2 tracks at once · 1 of 4 done · 1 failed", percent: 50 },
    },
    {
      name: "a fraction above the running count is capped",
      batch: { total: 2, done: 0, failed: 0, active: true },
      running: 1,
      fraction: 1.8,
      view: { kind: "running", text: "Extracting 1 of 2 tracks", percent: 50 },
    },
    {
      name: "a single job uses the singular noun",
      batch: { total: 1, done: 0, failed: 0, active: true },
      running: 1,
      fraction: -1,
      view: { kind: "running", text: "Extracting 1 of 1 track", percent: 0 },
    },
    {
      name: "finished with a failure",
      batch: { total: 3, done: 3, failed: 1, active: false },
      running: 0,
      fraction: 0,
      view: { kind: "finished", text: "Extracted 2 of 3 tracks · 1 failed", failed: true },
    },
  ])("$name", ({ batch, running, fraction, view }) => {
    expect(batchBarView(batch, words, running, fraction)).toEqual(view);
  });
});
