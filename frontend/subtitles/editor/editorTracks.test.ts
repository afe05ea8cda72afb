import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { VideoFile } from "../../media/mediaKinds";
import { MockBridge, settle, cancelledAnswer } from "../../shell/bridge/mockBridge";
import { taskRegistry } from "../../shell/taskRegistry";
import { TaskRegistry } from "../../shell/taskRegistry";
import { SubtitleEditorStore } from "./editorStore";
import { memoryStorage, numberedBlocks, srtInExportForm, videoRecord } from "./editorTestSupport";
import { dropAction, LOAD_FAILED_TITLE, NOT_OPENABLE_TITLE, NOTHING_TO_LOAD } from "./editorTracks";
import { IMAGE_TRACK_MESSAGE } from "./trackLoader";

const DIR = "/films";
const VIDEO = `${DIR}/Harbour.mkv`;
const SIDECAR = `${DIR}/Harbour.nl.srt`;
const SRT = srtInExportForm(numberedBlocks(2));

let host: MockBridge;
let editor: SubtitleEditorStore;

/** The probe's record of the video: an English SubRip track, a PGS track (not offered) and a sidecar. */
function harbour(): VideoFile {
  return {
    ...videoRecord(VIDEO),
    subtitle_tracks: [
      { index: 2, codec: "subrip", language: "eng", title: null, is_embedded: true },
      { index: 3, codec: "hdmv_pgs_subtitle", language: "eng", title: null, is_embedded: true },
      { index: -1, codec: "srt", language: "nl", title: SIDECAR, is_embedded: false },
    ],
  };
}

beforeEach(() => {
  host = new MockBridge().install();
  host.fs.mkdir(DIR, true);
  host.fs.seed(SIDECAR, SRT);
  host.answer("extract_audio_for_playback", () => new Promise(() => undefined));
  host.answer("audio_waveform", () => new Promise(() => undefined));
  editor = new SubtitleEditorStore({ storage: memoryStorage(), tasks: new TaskRegistry() });
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

const messages = () => host.dialogsShown.filter((dialog) => dialog.kind === "message").map((dialog) => [dialog.args.title, dialog.args.text]);
const cacheFiles = () => (host.fs.exists(host.dirs.appCache) ? host.fs.readDir(host.dirs.appCache).map((entry) => entry.name) : []);
const texts = () => editor.getSnapshot().blocks.map((block) => block.text);
const offeredLabels = () => editor.tracks.getSnapshot().offered.map((source) => source.label);

/** Answers extract_subtitle by writing the text at the requested path, or beside it with another extension. */
function extractWrites(text: string, extension?: string) {
  host.answer("extract_subtitle", (args: Record<string, unknown>) => {
    const requested = String(args.output_path);
    const written = extension === undefined ? requested : requested.replace(/\.srt$/, `.${extension}`);
    host.fs.seed(written, text);
    if (extension === "sub") host.fs.seed(written.replace(/\.sub$/, ".idx"), "# VobSub index");
    return written;
  });
}

async function showHarbour(blocks = numberedBlocks(0)) {
  editor.showMedia(harbour(), blocks, null);
  await settle();
}

const embedded = () => editor.tracks.getSnapshot().offered.find((source) => source.type === "embedded")!;

describe("the tracks a video offers", () => {
  test("a video shown without blocks lists its text tracks and sidecars and opens the dialog; with blocks it only lists them", async () => {
    await showHarbour();
    expect(offeredLabels()).toEqual(["Embedded: eng (subrip)", "Sidecar: Harbour.nl.srt"]);
    expect(editor.tracks.getSnapshot().dialogOpen).toBe(true);
    editor.tracks.closeDialog();
    await showHarbour(numberedBlocks(2));
    expect(editor.tracks.getSnapshot().dialogOpen).toBe(false);
    expect(offeredLabels()).toHaveLength(2);
  });

  test("a sidecar is read from its own path and becomes the document's file", async () => {
    await showHarbour();
    await editor.tracks.loadTrack(editor.tracks.getSnapshot().offered[1]);
    expect(texts()).toEqual(["Line 1", "Line 2"]);
    expect(editor.getSnapshot().document?.source).toEqual({ path: SIDECAR, type: "file" });
    expect(editor.getSnapshot().document?.media.info.path).toBe(VIDEO);
    expect(editor.tracks.getSnapshot().dialogOpen).toBe(false);
  });

  test("an embedded track is extracted to a scratch file in the cache folder, read, and the file removed", async () => {
    extractWrites(SRT);
    await showHarbour();
    await editor.tracks.loadTrack(embedded());
    expect(host.callsOf("extract_subtitle")).toEqual([{ video_path: VIDEO, track_index: 2, output_path: `${host.dirs.appCache}/temp_extract_${host.clock.now()}.srt` }]);
    expect(texts()).toEqual(["Line 1", "Line 2"]);
    expect(editor.getSnapshot().document?.source).toEqual({ path: VIDEO, type: "embedded" });
    expect(cacheFiles()).toEqual([]);
  });

  test("the extraction is listed under its key and label, and its cancel sends the video and the track", async () => {
    let finish: (reason: unknown) => void = () => undefined;
    host.answer("extract_subtitle", () => new Promise((_, reject) => (finish = reject)));
    host.answer("cancel_extract", true);
    await showHarbour();
    const loading = editor.tracks.loadTrack(embedded());
    await settle();
    const task = taskRegistry.getTasks().get(`extract:${VIDEO}:2`);
    expect(task?.label).toBe("Extracting subtitles from Harbour.mkv");
    expect(editor.tracks.getSnapshot().loading).toBe("Embedded: eng (subrip)");
    await task?.onCancel?.();
    expect(host.callsOf("cancel_extract")).toEqual([{ video_path: VIDEO, track_index: 2 }]);
    finish(cancelledAnswer("Extraction cancelled"));
    await loading;
    expect(messages()).toEqual([]);
    expect(editor.tracks.getSnapshot().loading).toBeNull();
    expect(texts()).toEqual([]);
  });

  test.each(["sup", "idx", "sub"])("a track written as .%s is refused as image-based and leaves no file", async (extension) => {
    extractWrites("binary", extension);
    await showHarbour();
    await editor.tracks.loadTrack(embedded());
    expect(messages()).toEqual([[LOAD_FAILED_TITLE, IMAGE_TRACK_MESSAGE]]);
    expect(cacheFiles()).toEqual([]);
    expect(texts()).toEqual([]);
  });

  test("an empty track: \"Nothing to load\", and the document stays as it was", async () => {
    extractWrites("");
    await showHarbour();
    await editor.tracks.loadTrack(embedded());
    expect(messages()).toEqual([[NOTHING_TO_LOAD, "Embedded: eng (subrip) has no subtitles the editor can read."]]);
    expect(editor.getSnapshot().document?.source).toBeNull();
    expect(cacheFiles()).toEqual([]);
  });

  test("unsaved edits are kept when the discard question is refused", async () => {
    await showHarbour(numberedBlocks(2));
    editor.setText("sub-1", "Edited");
    host.scriptDialog("ask", false);
    await editor.tracks.loadTrack(editor.tracks.getSnapshot().offered[1]);
    expect(texts()).toEqual(["Edited", "Line 2"]);
  });
});

describe("files dropped on the window", () => {
  test.each<[string, boolean, string]>([
    ...["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "MPEG"].flatMap((ext): [string, boolean, string][] => [
      [ext, false, "video"],
      [ext, true, "video"],
    ]),
    ...["srt", "vtt", "webvtt", "ass", "SSA"].flatMap((ext): [string, boolean, string][] => [
      [ext, false, "subtitle"],
      [ext, true, "track"],
    ]),
    ["txt", false, "refuse"],
    ["txt", true, "refuse"],
    ["sup", true, "refuse"],
  ])(".%s with a video open: %s → %s", (extension, videoOpen, kind) => {
    expect(dropAction(`${DIR}/dropped.${extension}`, videoOpen).kind).toBe(kind);
  });

  test("a video opens as the video", async () => {
    host.answer("scan_video_file", harbour());
    await editor.tracks.dropFiles([VIDEO]);
    expect(host.callsOf("scan_video_file")).toEqual([{ file_path: VIDEO }]);
    expect(editor.getSnapshot().document?.media.info.path).toBe(VIDEO);
  });

  test("a subtitle file opens as the document without a video, and as the track \"Sidecar: \" + name beside one", async () => {
    await editor.tracks.dropFiles([SIDECAR]);
    expect(editor.getSnapshot().document?.media.info.format).toBe("subtitle-only");
    expect(texts()).toEqual(["Line 1", "Line 2"]);

    await showHarbour();
    const other = `${DIR}/Other.vtt`;
    host.fs.seed(other, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nDropped\n");
    await editor.tracks.dropFiles([other]);
    expect(editor.getSnapshot().document?.media.info.path).toBe(VIDEO);
    expect(editor.getSnapshot().document?.source).toEqual({ path: other, type: "file" });
    expect(texts()).toEqual(["Dropped"]);

    host.fs.seed(other, "");
    await editor.tracks.dropFiles([other]);
    expect(messages()).toEqual([[NOTHING_TO_LOAD, "Sidecar: Other.vtt has no subtitles the editor can read."]]);
  });

  test("a .txt file: \"Not a file the editor opens\" with its name, a blank line and what the editor opens", async () => {
    await editor.tracks.dropFiles([`${DIR}/notes.txt`]);
    expect(messages()).toEqual([
      [NOT_OPENABLE_TITLE, "notes.txt\n\nThe editor opens videos and SubRip (.srt), WebVTT (.vtt) and SubStation (.ass, .ssa) subtitles."],
    ]);
    expect(editor.getSnapshot().document).toBeNull();
  });
});
