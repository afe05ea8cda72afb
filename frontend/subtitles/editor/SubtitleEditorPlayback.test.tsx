import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { DependencyStore } from "../../dependencies/store";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import type { SubtitleBlock } from "../subtitleBlock";
import { forgetSourceTexts } from "../subtitleFile";
import { COVERAGE_HINT } from "./Timeline";
import { SUBTITLE_ONLY_NOTICE } from "./EditorNotices";
import { PLAYER_STATUS } from "./editorPlayer";
import { discardText, SubtitleEditorStore } from "./editorStore";
import { manualFrames, memoryStorage, numberedBlocks, srtInExportForm, videoRecord } from "./editorTestSupport";
import { SubtitleEditorScreen } from "./SubtitleEditorScreen";

const DIR = "/home/tester/clips";
const MOVIE_SRT = `${DIR}/movie.srt`;
const TALK = `${DIR}/talk.mp4`;
const TIMELINE_WIDTH = 1000;

let host: MockBridge;
let tasks: TaskRegistry;
let editor: SubtitleEditorStore;
let dependencies: DependencyStore;
let frames: ReturnType<typeof manualFrames>;
/** The width of the space the table and the video panel share. */
let bodyWidth = 0;
/** The height the table and the video share; the test window is 768 px high, as at 1024 x 768. */
const BODY_HEIGHT = 500;

const tool = (name: string, installed: boolean) => ({ name, installed, supported: true, version: null, path: null, variant: null, update: null });

async function toolsInstalled(installed: boolean) {
  host.answer("check_all_dependencies_fast", { ffmpeg: tool("ffmpeg", installed), ffprobe: tool("ffprobe", installed) });
  await dependencies.refreshInstalled();
}

beforeEach(async () => {
  host = new MockBridge().install();
  host.fs.mkdir(DIR, true);
  host.fs.seed(MOVIE_SRT, srtInExportForm(numberedBlocks(3)));
  host.answer("extract_audio_for_playback", (args: Record<string, unknown>) => `/cache/audio_playback/${args.reencode ? "playback_v2_k.mp3" : "playback_copy_v1_k.m4a"}`);
  host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [0, 50, 100] });
  forgetSourceTexts();
  tasks = new TaskRegistry();
  frames = manualFrames();
  editor = new SubtitleEditorStore({ storage: memoryStorage(), tasks, frames: frames.frames });
  dependencies = new DependencyStore(tasks);
  await toolsInstalled(true);
  bodyWidth = 0;
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  // Layout for happy-dom: the timeline is 1000 px wide; an element's box follows its left and width styles.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    if (this.dataset.testid === "editor-body") return bodyWidth;
    return this.dataset.testid === "timeline-scroller" ? TIMELINE_WIDTH : 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.testid === "editor-body" ? BODY_HEIGHT : 0;
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const left = parseFloat(this.style.left) || 0;
    const width = parseFloat(this.style.width) || 0;
    return { left, x: left, width, right: left + width, top: 0, y: 0, height: 36, bottom: 36, toJSON: () => ({}) } as DOMRect;
  });
});
afterEach(() => host.uninstall());

async function flush() {
  await act(async () => settle());
}

async function showEditor(state: unknown = null) {
  render(
    <MemoryRouter initialEntries={[{ pathname: "/edit", state }]}>
      <Routes>
        <Route path="/edit" element={<SubtitleEditorScreen editor={editor} dependencies={dependencies} />} />
      </Routes>
    </MemoryRouter>,
  );
  await flush();
}

/** The editor showing a video with these blocks, its audio loaded. */
async function showVideo(blocks: SubtitleBlock[] = numberedBlocks(3), duration = 30) {
  await showEditor({ videoFile: videoRecord(TALK, "aac", duration), subtitles: blocks });
  await act(async () => {
    fireEvent(audioElement(), new Event("loadedmetadata"));
    await settle();
  });
}

/** The header's button (a subtitle-only document has another in its notice). */
const openVideoButton = () => screen.getAllByRole("button", { name: "Open video" })[0];
const audioElement = () => document.querySelector("audio")!;
const rows = () => screen.queryAllByRole("row").filter((row) => row.hasAttribute("data-block-id"));
const rowIds = () => rows().map((row) => row.getAttribute("data-block-id"));
const startCell = (id: string) => (within(document.querySelector(`[role=row][data-block-id="${id}"]`) as HTMLElement).getAllByRole("textbox")[0] as HTMLInputElement).value;
const timelineBlocks = () => [...document.querySelectorAll<HTMLElement>("[data-timeline-block]")];
const timelineBlock = (id: string) => document.querySelector<HTMLElement>(`[data-timeline-block="${id}"]`)!;
const playerStatus = () => screen.queryByTestId("player-status")?.textContent ?? null;
const click = async (element: Element) => {
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
};
const key = async (init: KeyboardEventInit) => {
  await act(async () => {
    fireEvent.keyDown(document.body, init);
    await settle();
  });
};

describe("opening a video", () => {
  test("the chosen file is probed and shown, and its audio and waveform are prepared", async () => {
    host.answer("scan_video_file", videoRecord(TALK));
    host.scriptDialog("open", [TALK]);
    await showEditor();
    await click(openVideoButton());
    expect(host.dialogsShown[0].args).toMatchObject({ title: "Open Video", filters: [{ name: "Video Files", extensions: expect.arrayContaining(["mp4", "mkv", "webm"]) }] });
    expect(host.callsOf("scan_video_file")).toEqual([{ file_path: TALK }]);
    expect(screen.getByText("talk.mp4")).toBeTruthy();
    expect(screen.getByText("No subtitles yet")).toBeTruthy();
    expect(host.callsOf("extract_audio_for_playback")).toEqual([{ video_path: TALK, audio_codec: "aac", duration: 30, reencode: false }]);
    expect(playerStatus()).toBe(PLAYER_STATUS.loading);
    expect(audioElement().getAttribute("src")).toBe(`${host.mediaBase}/cache/audio_playback/playback_copy_v1_k.m4a`);
    await act(async () => {
      fireEvent(audioElement(), new Event("loadedmetadata"));
      await settle();
    });
    expect(playerStatus()).toBe(PLAYER_STATUS.ready);
    expect(screen.queryByText(SUBTITLE_ONLY_NOTICE)).toBeNull();
  });

  test("a file that cannot be probed shows Could not open video and the document stays", async () => {
    host.fail("scan_video_file", "ffprobe could not read /home/tester/clips/broken.mp4: Invalid data found when processing input");
    host.scriptDialog("open", [`${DIR}/broken.mp4`]);
    await showEditor({ openSubtitle: MOVIE_SRT });
    await click(openVideoButton());
    const message = host.dialogsShown.find((dialog) => dialog.kind === "message")!;
    expect(message.args).toMatchObject({ title: "Could not open video", text: "ffprobe could not read /home/tester/clips/broken.mp4: Invalid data found when processing input" });
    expect(rows().map((row) => (within(row).getByLabelText("Text") as HTMLTextAreaElement).value)).toEqual(["Line 1", "Line 2", "Line 3"]);
    expect(screen.getByText("movie.srt")).toBeTruthy();
  });

  test("unsaved edits are asked about first; refusing keeps them, agreeing ends the old file's unsaved task", async () => {
    host.answer("scan_video_file", videoRecord(TALK));
    await showEditor({ openSubtitle: MOVIE_SRT });
    await act(async () => {
      editor.setText(editor.getSnapshot().blocks[0].id, "Edited");
      await settle();
    });
    expect([...tasks.getTasks().keys()]).toEqual([`unsaved:${MOVIE_SRT}`]);

    host.scriptDialog("ask", false);
    await click(openVideoButton());
    expect(host.dialogsShown.map((dialog) => dialog.kind)).toEqual(["ask"]);
    expect(host.dialogsShown[0].args.text).toBe(discardText("movie.srt"));
    expect(screen.getByText("Unsaved changes")).toBeTruthy();

    host.scriptDialog("ask", true).scriptDialog("open", [TALK]);
    await click(openVideoButton());
    expect(screen.getByText("talk.mp4")).toBeTruthy();
    expect([...tasks.getTasks().keys()]).toEqual([]);
  });

  test("a subtitle-only document says so and offers Open video; a video document does not", async () => {
    await showEditor({ openSubtitle: MOVIE_SRT });
    const notice = screen.getByText(SUBTITLE_ONLY_NOTICE).closest("[role=status]") as HTMLElement;
    expect(host.callsOf("extract_audio_for_playback")).toEqual([]);
    expect(playerStatus()).toBeNull();
    host.scriptDialog("open", null);
    await click(within(notice).getByRole("button", { name: "Open video" }));
    expect(host.dialogsShown.map((dialog) => dialog.args.title)).toEqual(["Open Video"]);

    host.answer("scan_video_file", videoRecord(TALK));
    host.scriptDialog("open", [TALK]);
    await click(within(notice).getByRole("button", { name: "Open video" }));
    expect(screen.queryByText(SUBTITLE_ONLY_NOTICE)).toBeNull();
  });
});

describe("missing core tools", () => {
  test("the empty screen names them with their warning", async () => {
    await toolsInstalled(false);
    await showEditor();
    expect(screen.getByText("Required tools missing")).toBeTruthy();
    expect(screen.getByText("FFmpeg and FFprobe are required to scan videos and use the editor with video. Install them in Settings.")).toBeTruthy();
  });

  test("over a document: the names, and a link to the dependencies", async () => {
    await toolsInstalled(false);
    await showEditor({ openSubtitle: MOVIE_SRT });
    const link = screen.getByRole("link", { name: "Settings → Dependencies" });
    expect(link.getAttribute("href")).toBe("/settings");
    expect(link.parentElement!.textContent).toBe("FFmpeg and FFprobe required for video features. Install in Settings → Dependencies.");
  });

  test("nothing is said while the tools are there", async () => {
    await showEditor({ openSubtitle: MOVIE_SRT });
    expect(screen.queryByText(/required for video features/)).toBeNull();
    expect(screen.queryByText("Required tools missing")).toBeNull();
  });
});

describe("playing", () => {
  test("Space plays and pauses, J and L seek within the time line, and the playhead's time shows it", async () => {
    await showVideo();
    await key({ key: " " });
    expect(editor.player.getSnapshot().playing).toBe(true);
    expect(audioElement().paused).toBe(false);
    expect(screen.getByRole("button", { name: "Pause (Space)" })).toBeTruthy();
    await key({ key: " " });
    expect(editor.player.getSnapshot().playing).toBe(false);

    await key({ key: "l" });
    await key({ key: "ArrowRight" });
    expect(editor.playhead.get()).toBe(10);
    expect(screen.getByTestId("playhead-time").textContent).toBe("00:00:10,000 / 00:00:30,000");
    for (let i = 0; i < 3; i++) await key({ key: "J" });
    expect(editor.playhead.get()).toBe(0);
  });

  test("the speed button cycles 1×, 1.5×, 2×, 0.5×", async () => {
    await showVideo();
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      const button = screen.getByRole("button", { name: /^Playback speed/ });
      seen.push(button.textContent!);
      await click(button);
    }
    expect(seen).toEqual(["1×", "1.5×", "2×", "0.5×"]);
    expect(audioElement().playbackRate).toBe(1);
  });

  test("Play from here seeks to the row's start and plays", async () => {
    await showVideo();
    await click(within(rows()[1]).getByRole("button", { name: "Play from here" }));
    expect(editor.playhead.get()).toBe(4);
    expect(editor.player.getSnapshot().playing).toBe(true);
  });

  test("the active block is highlighted and brought into view, unless the user is typing in the table", async () => {
    await showVideo(numberedBlocks(1000), 3100);
    const activeRow = () => rows().find((row) => row.getAttribute("aria-current") === "true")?.getAttribute("data-block-id") ?? null;
    await act(async () => editor.player.seek(4.5));
    expect(activeRow()).toBe("sub-2");

    const cell = within(rows()[0]).getByLabelText("Text");
    await act(async () => {
      cell.focus();
      editor.player.seek(1501.5);
    });
    expect(rowIds()).not.toContain("sub-501");

    await act(async () => {
      cell.blur();
      editor.player.seek(2101.5);
    });
    expect(rowIds()).toContain("sub-701");
    expect(activeRow()).toBe("sub-701");
  });
});

describe("the timeline", () => {
  /** 100 blocks, one every 30 s, over 3000 s: 0.33 px a second at the whole duration. */
  const sparse = Array.from({ length: 100 }, (_, i) => ({ id: `b${i + 1}`, index: i + 1, startTime: i * 30, endTime: i * 30 + 10, text: i === 2 ? "<i></i>" : `Line ${i + 1}` }));

  test("below 4 px a second one coverage canvas with its hint; from 4 px a second elements for the view and one width each side", async () => {
    await showVideo(sparse, 3000);
    expect(screen.getByTestId("coverage-canvas")).toBeTruthy();
    expect(screen.getByText(COVERAGE_HINT)).toBeTruthy();
    expect(timelineBlocks()).toEqual([]);

    // Six steps: 0.33 × 1.5⁶ = 3.8 px a second, still coverage; the seventh reaches 5.7.
    for (let i = 0; i < 6; i++) await click(screen.getByRole("button", { name: "Zoom in" }));
    expect(timelineBlocks()).toEqual([]);
    await click(screen.getByRole("button", { name: "Zoom in" }));
    expect(screen.queryByTestId("coverage-canvas")).toBeNull();
    expect(screen.queryByText(COVERAGE_HINT)).toBeNull();
    // 1000 px at 5.7 px a second is 176 s in view; one more width is drawn: blocks starting before 351 s.
    expect(timelineBlocks().map((element) => element.dataset.timelineBlock)).toEqual(["b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10", "b11", "b12"]);
    expect(timelineBlocks().map((element) => element.textContent)).toEqual(expect.arrayContaining(["Line 1", "Block 3"]));
  });

  test("the zoom buttons stop at the whole duration and at 200 px a second", async () => {
    await showVideo(numberedBlocks(3), 30);
    const zoomIn = screen.getByRole("button", { name: "Zoom in" }) as HTMLButtonElement;
    const zoomOut = screen.getByRole("button", { name: "Zoom out" }) as HTMLButtonElement;
    expect(zoomOut.disabled).toBe(true);
    // 33.3 px a second at the whole duration: five steps reach 200.
    for (let i = 0; i < 5; i++) await click(zoomIn);
    expect(zoomIn.disabled).toBe(true);
    expect(parseFloat(timelineBlock("sub-1").style.width)).toBeCloseTo(400, 6);
  });

  test("clicking the background seeks there", async () => {
    await showVideo(numberedBlocks(3), 30);
    const content = screen.getByTestId("playhead").parentElement!;
    await act(async () => {
      fireEvent.pointerDown(content, { clientX: 500, button: 0 });
    });
    expect(editor.playhead.get()).toBeCloseTo(15, 9);
    expect(screen.getByTestId("playhead").style.transform).toBe("translateX(500px)");
  });

  test("a click on a block selects it and seeks to its start; a wiggle under 3 px is still a click", async () => {
    // 30 s in 1000 px: block 2 (4–6 s) is at 133.3 px, 66.7 px wide.
    await showVideo(numberedBlocks(3), 30);
    const block = timelineBlock("sub-2");
    await act(async () => {
      fireEvent.pointerDown(block, { clientX: 160, clientY: 10, button: 0 });
      fireEvent.pointerMove(block, { clientX: 162, clientY: 10 });
      fireEvent.pointerUp(block, { clientX: 162, clientY: 10 });
      await settle();
    });
    expect(rows().filter((row) => row.getAttribute("aria-selected") === "true").map((row) => row.getAttribute("data-block-id"))).toEqual(["sub-2"]);
    expect(editor.playhead.get()).toBe(4);
    expect(editor.getSnapshot().blocks[1]).toMatchObject({ startTime: 4, endTime: 6 });
  });

  test.each<[string, number, number, { startTime: number; endTime: number }]>([
    ["the body moves the whole block", 160, 100, { startTime: 7, endTime: 9 }],
    ["the left edge moves the start, not before 0", 134, -500, { startTime: 0, endTime: 6 }],
    ["the right edge moves the end, not past the duration", 199.5, 2000, { startTime: 4, endTime: 30 }],
  ])("a drag applies on release through the history: %s", async (_, grabX, dx, times) => {
    await showVideo(numberedBlocks(3), 30);
    const block = timelineBlock("sub-2");
    await act(async () => {
      fireEvent.pointerDown(block, { clientX: grabX, clientY: 10, button: 0 });
      fireEvent.pointerMove(block, { clientX: grabX + dx / 2, clientY: 10 });
      await settle();
    });
    expect(editor.getSnapshot().blocks.find((b) => b.id === "sub-2")).toMatchObject({ startTime: 4, endTime: 6 });
    await act(async () => {
      fireEvent.pointerMove(block, { clientX: grabX + dx, clientY: 10 });
      fireEvent.pointerUp(block, { clientX: grabX + dx, clientY: 10 });
      await settle();
    });
    expect(editor.getSnapshot().blocks.find((b) => b.id === "sub-2")).toMatchObject(times);
    expect(editor.playhead.get()).toBe(0);
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    await key({ key: "z", ctrlKey: true });
    expect(editor.getSnapshot().blocks.find((b) => b.id === "sub-2")).toMatchObject({ startTime: 4, endTime: 6 });
    expect(startCell("sub-2")).toBe("00:00:04,000");
  });
});

describe("the video panel, the tracks dialog and dropped files", () => {
  const withTrack = () => ({ ...videoRecord(TALK), subtitle_tracks: [{ index: 2, codec: "subrip", language: "eng", title: null, is_embedded: true }] });

  test("a video shows its stage fed the playhead; \"Hide video\" hides the panel and it stays hidden on the next visit", async () => {
    await showVideo();
    const panel = screen.getByRole("complementary", { name: "Video" });
    expect(within(panel).getByTestId("video-stage").dataset.phase).toBe("loading");
    expect(within(panel).getByTestId("preview-video").getAttribute("src")).toBe(`${host.mediaBase}${TALK}`);
    await click(screen.getByRole("button", { name: "Hide video" }));
    expect(screen.queryByRole("complementary", { name: "Video" })).toBeNull();
    expect(window.localStorage.getItem("subtitleEditor_showVideo")).toBe("false");
    cleanup();
    await showEditor();
    expect(screen.queryByRole("complementary", { name: "Video" })).toBeNull();
    await click(screen.getByRole("button", { name: "Show video" }));
    expect(screen.getByRole("complementary", { name: "Video" })).toBeTruthy();
  });

  // The body appears only once a document is open, after the screen's first render.
  test.each([
    { window: "1280 x 900", width: 1056, placement: "beside", style: "width: 368px;" },
    { window: "1440 x 900", width: 1216, placement: "beside", style: "width: 511px;" },
    { window: "1024 x 768", width: 800, placement: "below", style: "height: 116px;" },
  ])("at $window the panel of a video opened from the empty screen sits $placement the table", async ({ width, placement, style }) => {
    bodyWidth = width;
    host.answer("scan_video_file", videoRecord(TALK));
    host.scriptDialog("open", [TALK]);
    await showEditor();
    await click(openVideoButton());
    const panel = screen.getByRole("complementary", { name: "Video" });
    expect(panel.dataset.placement).toBe(placement);
    expect(panel.getAttribute("style")).toBe(style);
    expect(screen.getByTestId("editor-body").className.includes("flex-col")).toBe(placement === "below");
  });

  test("a subtitle-only document has no video panel", async () => {
    await showEditor({ openSubtitle: MOVIE_SRT });
    expect(screen.queryByRole("complementary", { name: "Video" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Hide video" })).toBeNull();
  });

  test("a video with a track and no blocks opens \"Select subtitle track\"; \"Skip / create new\" closes it, the toolbar opens it again", async () => {
    await showEditor({ videoFile: withTrack(), subtitles: [] });
    const dialog = screen.getByRole("dialog", { name: "Select subtitle track" });
    expect(within(dialog).getByText("Multiple subtitle tracks were found for this video.")).toBeTruthy();
    expect(within(dialog).getByRole("button", { name: "Embedded: eng (subrip)" })).toBeTruthy();
    await click(within(dialog).getByRole("button", { name: "Skip / create new" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await click(screen.getByRole("button", { name: "Subtitle tracks of the video…" }));
    expect(screen.getByRole("dialog", { name: "Select subtitle track" })).toBeTruthy();
  });

  test("a file dropped on the window goes to the editor; dragging shows where to drop", async () => {
    await showEditor();
    act(() => host.dropFiles({ type: "over", paths: [`${DIR}/notes.txt`] }));
    expect(screen.getByText("Drop a video or a subtitle file to open it")).toBeTruthy();
    await act(async () => {
      host.dropFiles({ type: "drop", paths: [`${DIR}/notes.txt`] });
      await settle();
    });
    expect(screen.queryByText("Drop a video or a subtitle file to open it")).toBeNull();
    expect(host.dialogsShown.filter((dialog) => dialog.kind === "message").map((dialog) => dialog.args.title)).toEqual(["Not a file the editor opens"]);
  });
});
