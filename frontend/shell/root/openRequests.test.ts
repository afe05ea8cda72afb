import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../bridge/mockBridge";
import { decideOpenRequest, routeOpenRequests, type OpenDecision, type OpenRequest } from "./openRequests";

describe("where an open request goes", () => {
  test.each<{ name: string; request: OpenRequest; decision: OpenDecision | null }>([
    {
      name: "videos to open are queued on Transcribe",
      request: { action: "open", paths: ["a.mp4", "b.mkv"] },
      decision: { kind: "videos", screen: "transcribe", paths: ["a.mp4", "b.mkv"] },
    },
    {
      name: "a subtitle among the paths opens the first one in the editor; the video is not queued",
      request: { action: "open", paths: ["clip.mp4", "C:\\v\\movie.SRT", "other.ass"] },
      decision: { kind: "subtitle", path: "C:\\v\\movie.SRT" },
    },
    ...["srt", "vtt", "webvtt", "ass", "ssa"].map((ext) => ({
      name: `a .${ext} file opens in the editor`,
      request: { action: "open" as const, paths: [`/s/x.${ext}`] },
      decision: { kind: "subtitle" as const, path: `/s/x.${ext}` },
    })),
    ...["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "MPEG"].map((ext) => ({
      name: `a .${ext} file is a video`,
      request: { action: "extract" as const, paths: [`/v/x.${ext}`] },
      decision: { kind: "videos" as const, screen: "extract" as const, paths: [`/v/x.${ext}`] },
    })),
    {
      name: "transcribe keeps only the videos",
      request: { action: "transcribe", paths: ["a.mp4", "song.mp3", "b.srt", "c.webm"] },
      decision: { kind: "videos", screen: "transcribe", paths: ["a.mp4", "c.webm"] },
    },
    { name: "extract of an audio file is ignored", request: { action: "extract", paths: ["song.mp3"] }, decision: null },
    { name: "a subtitle to transcribe is ignored", request: { action: "transcribe", paths: ["movie.srt"] }, decision: null },
    { name: "open with nothing known is ignored", request: { action: "open", paths: ["notes.txt", "mp4"] }, decision: null },
    { name: "a name that merely ends in the letters is not a video", request: { action: "open", paths: ["/v/notmp4"] }, decision: null },
  ])("$name", ({ request, decision }) => {
    expect(decideOpenRequest(request)).toEqual(decision);
  });
});

describe("routing the queue", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = new MockBridge().install();
  });
  afterEach(() => bridge.uninstall());

  test("requests are handled in order, each video added after the previous one", async () => {
    const log: string[] = [];
    bridge.answer("take_open_requests", [
      { action: "transcribe", paths: ["/v/a.mp4", "/v/b.mkv"] },
      { action: "open", paths: ["/s/movie.srt"] },
      { action: "extract", paths: ["/v/c.mkv"] },
    ]);
    const list = (screen: string) => ({
      addPath: async (path: string) => {
        log.push(`${screen} start ${path}`);
        await new Promise((resolve) => setTimeout(resolve, 1));
        log.push(`${screen} done ${path}`);
      },
    });
    await routeOpenRequests({
      navigate: (to, options) => log.push(`navigate ${to}${options ? ` ${JSON.stringify(options.state)}` : ""}`),
      mediaList: list,
    });
    expect(log).toEqual([
      "navigate /transcribe",
      "transcribe start /v/a.mp4",
      "transcribe done /v/a.mp4",
      "transcribe start /v/b.mkv",
      "transcribe done /v/b.mkv",
      'navigate /edit {"openSubtitle":"/s/movie.srt"}',
      "navigate /extract",
      "extract start /v/c.mkv",
      "extract done /v/c.mkv",
    ]);
  });

  test("a video that cannot be added is logged and the next one is still added", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.answer("take_open_requests", [{ action: "open", paths: ["/v/bad.mp4", "/v/good.mp4"] }]);
    const added: string[] = [];
    await routeOpenRequests({
      navigate: () => {},
      mediaList: () => ({
        addPath: async (path) => {
          if (path.includes("bad")) throw new Error("ffprobe failed");
          added.push(path);
        },
      }),
    });
    expect(added).toEqual(["/v/good.mp4"]);
    expect(error).toHaveBeenCalledWith("Failed to scan video file:", "ffprobe failed");
  });

  test("a failed take is logged and nothing else happens", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("take_open_requests", "no state");
    const navigate = vi.fn();
    await routeOpenRequests({ navigate, mediaList: () => null });
    expect(navigate).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith("Failed to collect files opened from the OS:", "no state");
  });
});
