import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import { MockBridge, settle, cancelledAnswer } from "../../shell/bridge/mockBridge";
import { taskRegistry } from "../../shell/taskRegistry";
import type { SubtitleSource } from "../../media/subtitleSources";
import { IMAGE_TRACK_MESSAGE, loadSubtitleSource } from "./trackLoader";

let bridge: MockBridge;
const VIDEO = "/films/Harbour.mkv";
const TRACK: SubtitleSource = { id: "embedded-2", label: "Embedded: English (SUBRIP)", type: "embedded", trackIndex: 2, language: "en" };
const SRT = "1\n00:00:01,000 --> 00:00:02,000\n<i>Ahoy</i>\n\n2\n00:00:03,000 --> 00:00:04,000\nLand\n";

beforeEach(() => {
  bridge = new MockBridge().install();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

/** Answers extract_subtitle by writing `written` (the requested path with another extension when given) with the text. */
function extractWrites(text: string, extension?: string) {
  bridge.answer("extract_subtitle", (args: Record<string, unknown>) => {
    const requested = String(args.output_path);
    const written = extension === undefined ? requested : requested.replace(/\.srt$/, `.${extension}`);
    bridge.fs.seed(written, text);
    if (extension === "sub") bridge.fs.seed(written.replace(/\.sub$/, ".idx"), "# VobSub index");
    return written;
  });
}

const cacheFiles = () => bridge.fs.readDir(bridge.dirs.appCache).map((entry) => entry.name);

describe("loadSubtitleSource", () => {
  test("a file beside the video is read as it is, formatting kept when asked", async () => {
    bridge.fs.seed("/films/Harbour.en.srt", SRT);
    const source: SubtitleSource = { id: "file-x", label: "Sidecar: Harbour.en.srt", type: "file", path: "/films/Harbour.en.srt", language: "en" };
    const blocks = await loadSubtitleSource(source, VIDEO, { formatting: true });
    expect(blocks.map((b) => [b.startTime, b.text])).toEqual([[1, "<i>Ahoy</i>"], [3, "Land"]]);
    expect(bridge.callsOf("extract_subtitle")).toEqual([]);
  });

  test("an embedded track is extracted to a scratch file in the cache folder, listed as the extraction, read, and the file removed", async () => {
    let listed: string | undefined;
    bridge.answer("extract_subtitle", (args: Record<string, unknown>) => {
      listed = taskRegistry.getTasks().get(`extract:${VIDEO}:2`)?.label;
      bridge.fs.seed(String(args.output_path), SRT);
      return args.output_path;
    });
    const blocks = await loadSubtitleSource(TRACK, VIDEO);
    const [args] = bridge.callsOf("extract_subtitle");
    expect(args).toEqual({ video_path: VIDEO, track_index: 2, output_path: `${bridge.dirs.appCache}/temp_extract_${bridge.clock.now()}.srt` });
    expect(listed).toBe("Extracting subtitles from Harbour.mkv");
    expect(blocks.map((b) => b.text)).toEqual(["Ahoy", "Land"]);
    expect(cacheFiles()).toEqual([]);
  });

  it.each([
    ["sup", IMAGE_TRACK_MESSAGE],
    ["sub", IMAGE_TRACK_MESSAGE],
    ["idx", IMAGE_TRACK_MESSAGE],
  ])("a picture track written as .%s is refused and leaves no file behind", async (extension, message) => {
    extractWrites("binary", extension);
    await expect(loadSubtitleSource(TRACK, VIDEO)).rejects.toThrow(message);
    expect(cacheFiles()).toEqual([]);
  });

  test("an empty track answers no blocks; a failed extraction passes its sentence on; neither leaves a file", async () => {
    extractWrites("");
    expect(await loadSubtitleSource(TRACK, VIDEO)).toEqual([]);
    bridge.answer("extract_subtitle", (args: Record<string, unknown>) => {
      bridge.fs.seed(String(args.output_path), "half");
      throw "Subtitle stream 2 not found";
    });
    await expect(loadSubtitleSource(TRACK, VIDEO)).rejects.toThrow("Subtitle stream 2 not found");
    expect(cacheFiles()).toEqual([]);
  });

  test("a stop during the extraction sends cancel_extract for the video and track and ends with the abort error", async () => {
    let finish: (reason: unknown) => void = () => undefined;
    bridge.answer("extract_subtitle", () => new Promise((_, reject) => (finish = reject)));
    bridge.answer("cancel_extract", true);
    const stop = new AbortController();
    const load = loadSubtitleSource(TRACK, VIDEO, { signal: stop.signal }).catch((error: unknown) => error);
    await settle();
    stop.abort();
    await settle();
    expect(bridge.callsOf("cancel_extract")).toEqual([{ video_path: VIDEO, track_index: 2 }]);
    finish(cancelledAnswer("Extraction cancelled"));
    expect(await load).toMatchObject({ name: "AbortError" });
  });
});
