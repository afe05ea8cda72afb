import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle, cancelledAnswer } from "../shell/bridge/mockBridge";
import type { AudioTrack, SubtitleTrack, VideoFile } from "../media/mediaKinds";
import { scanningPlaceholder } from "../media/mediaKinds";
import { dependencyStore } from "../dependencies/store";
import { SyncToolScreen } from "./SyncToolScreen";

let bridge: MockBridge;
const DIR = "/home/tester/films";
const DOC = `${DIR}/Harbour.en.srt`;
const VIDEO = `${DIR}/Harbour.mkv`;
const SOURCE = "1\n00:00:01,000 --> 00:00:02,000\nAhoy\n\n2\n00:00:03,000 --> 00:00:04,000\nLand ho\n";
const SHIFTED = "1\n00:00:03,500 --> 00:00:04,500\nAhoy\n\n2\n00:00:05,500 --> 00:00:06,500\nLand ho\n";
const GERMAN = "1\n00:00:03,500 --> 00:00:04,500\nAhoi\n\n2\n00:00:05,500 --> 00:00:06,500\nLand in Sicht\n";

const audio = (fields: Partial<AudioTrack>): AudioTrack => ({ language: "und", title: null, codec: "AAC", channels: 2, default: false, ...fields });
const embedded = (index: number, codec: string, language: string): SubtitleTrack => ({ index, codec, language, title: null, is_embedded: true });
const sidecar = (index: number, path: string): SubtitleTrack => ({ index, codec: "SRT", language: "und", title: path, is_embedded: false });

function videoFile(path: string, audioTracks: AudioTrack[], subtitleTracks: SubtitleTrack[] = []): VideoFile {
  const file = scanningPlaceholder(path);
  return { ...file, audio_streams: audioTracks.length, audio_tracks: audioTracks, subtitle_tracks: subtitleTracks, status: "ready" };
}

interface Held {
  args: Record<string, unknown>;
  answer: (text: string) => void;
  fail: (reason: unknown) => void;
}

/** Holds every call of the command until the test answers it. */
function hold(command: string): Held[] {
  const held: Held[] = [];
  bridge.answer(command, (args: Record<string, unknown>) => new Promise((resolve, reject) => held.push({ args, answer: resolve, fail: reject })));
  return held;
}

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("cancel_sync", true);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

async function flush() {
  await act(async () => settle());
}

/** Shows the Sync tool with the subtitle opened through the open dialog; the video beside it answers `video` when probed. */
async function openTool(video: VideoFile | null, path = DOC, text = SOURCE) {
  bridge.fs.seed(path, text);
  if (video) {
    bridge.fs.seed(video.info.path, "video");
    bridge.answer("scan_video_file", () => video);
  }
  render(
    <MemoryRouter>
      <SyncToolScreen />
    </MemoryRouter>,
  );
  await flush();
  await openDocument(path);
}

async function openDocument(path: string) {
  bridge.scriptDialog("open", [path]);
  fireEvent.click(screen.getAllByRole("button", { name: "Open file" })[0]);
  await flush();
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const chosenEntry = () => button("Sync against").textContent;
const messages = () => bridge.dialogsShown.filter((d) => d.kind === "message").map((d) => [d.args.title, d.args.text]);
const progress = (syncId: string, status: string, percentage: number, message = "") =>
  act(async () => {
    bridge.emit("sync-progress", { sync_id: syncId, status, percentage, message });
    await settle();
  });

async function click(name: string | RegExp) {
  fireEvent.click(button(name));
  await flush();
}

describe("Sync tool", () => {
  test("the only audio track, a commentary, is chosen; the run shows its progress, and the result is shown and saved", async () => {
    await openTool(videoFile(VIDEO, [audio({ title: "Director's Commentary" })]));
    expect(screen.getByText("Video: Harbour.mkv")).toBeTruthy();
    expect(chosenEntry()).toContain("The video's audio");
    expect(screen.getByText("Use auditok voice detection")).toBeTruthy();
    const syncs = hold("sync_subtitles");
    await click("Start sync");
    expect(syncs[0].args).toMatchObject({ video_path: VIDEO, audio_stream: 0 });
    expect(button("Stop · 0%")).toBeTruthy();
    await progress("sync_1", "starting", 0, "Starting synchronization...");
    await progress("sync_1", "syncing", 42, "Extracting speech from the video");
    expect(button("Stop · 42%")).toBeTruthy();
    expect(screen.getByText("Extracting speech from the video")).toBeTruthy();
    expect(button("Sync against").disabled).toBe(true);
    expect(button("Other video…").disabled).toBe(true);
    await act(async () => {
      syncs[0].answer(SHIFTED);
      await settle();
    });
    expect(screen.getByText("2 of 2 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
    expect(button("Sync again")).toBeTruthy();
    await click("Save");
    expect(bridge.fs.text(DOC)).toBe(SHIFTED);
  });

  test("Harbour.en.srt beside a German and an English track preselects English", async () => {
    await openTool(videoFile(VIDEO, [audio({ language: "ger", default: true }), audio({ language: "eng", codec: "AC3", channels: 6 })]));
    expect(chosenEntry()).toContain("Audio: English (AC3 5.1)");
    bridge.answer("sync_subtitles", SHIFTED);
    await click("Start sync");
    expect(bridge.callsOf("sync_subtitles")[0]).toMatchObject({ audio_stream: 1 });
  });

  test("the video's text tracks and the subtitle files beside it other than the open one are offered; a sidecar is synced against as text", async () => {
    bridge.fs.seed(`${DIR}/Harbour.de.srt`, GERMAN);
    const tracks = [embedded(2, "SUBRIP", "eng"), embedded(3, "HDMV_PGS_SUBTITLE", "eng"), sidecar(-1, `${DIR}/Harbour.de.srt`), sidecar(-2, DOC)];
    await openTool(videoFile(VIDEO, [audio({ language: "en" })], tracks));
    fireEvent.click(button("Sync against"));
    expect(within(screen.getByRole("listbox")).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "graphic_eqThe video's audioSlow · minutes",
      "subtitlesEmbedded: eng (SUBRIP)Fast · seconds",
      "descriptionSidecar: Harbour.de.srtFast · seconds",
    ]);
    fireEvent.click(screen.getByRole("option", { name: /Sidecar: Harbour.de.srt/ }));
    await flush();
    expect(screen.queryByText("Use auditok voice detection")).toBeNull();
    bridge.answer("sync_subtitles_with_reference", SHIFTED);
    await click("Start sync");
    const [args] = bridge.callsOf("sync_subtitles_with_reference");
    expect(String(args.reference_content)).toContain("Land in Sicht");
    expect(String(args.subtitle_content)).toContain("Land ho");
    expect(bridge.callsOf("sync_subtitles")).toEqual([]);
  });

  test("an embedded track is extracted first, with its own progress line", async () => {
    await openTool(videoFile(VIDEO, [], [embedded(2, "SUBRIP", "eng")]));
    expect(chosenEntry()).toContain("Embedded: eng (SUBRIP)");
    const extractions = hold("extract_subtitle");
    bridge.answer("sync_subtitles_with_reference", SHIFTED);
    await click("Start sync");
    expect(button("Stop · 5%")).toBeTruthy();
    expect(screen.getByText("Reading the reference track…")).toBeTruthy();
    expect(extractions[0].args).toMatchObject({ video_path: VIDEO, track_index: 2 });
    await act(async () => {
      bridge.fs.seed(String(extractions[0].args.output_path), GERMAN);
      extractions[0].answer(String(extractions[0].args.output_path));
      await settle();
    });
    expect(String(bridge.callsOf("sync_subtitles_with_reference")[0].reference_content)).toContain("Ahoi");
    expect(button("Sync again")).toBeTruthy();
  });

  test("changing the document aborts the run (its job is cancelled) and clears the result", async () => {
    await openTool(videoFile(VIDEO, [audio({})]));
    bridge.answer("sync_subtitles", SHIFTED);
    await click("Start sync");
    expect(button("Sync again")).toBeTruthy();

    const syncs = hold("sync_subtitles");
    await click("Sync again");
    await progress("sync_7", "starting", 0);
    bridge.fs.seed(`${DIR}/Other.srt`, SOURCE);
    await openDocument(`${DIR}/Other.srt`);
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_7" }]);
    await act(async () => {
      syncs[0].answer(SHIFTED);
      await settle();
    });
    expect(button("Start sync").disabled).toBe(true);
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
    expect(screen.getByText("Nothing to sync against yet")).toBeTruthy();
    expect(messages()).toEqual([]);
  });

  it.each([
    { name: "after \"starting\"", startingFirst: true },
    { name: "before \"starting\": the cancel waits for the id", startingFirst: false },
  ])("a stop $name cancels the job and shows no message and no result", async ({ startingFirst }) => {
    await openTool(videoFile(VIDEO, [audio({})]));
    const syncs = hold("sync_subtitles");
    await click("Start sync");
    if (startingFirst) await progress("sync_3", "starting", 0);
    await click("Stop · 0%");
    if (!startingFirst) {
      expect(bridge.callsOf("cancel_sync")).toEqual([]);
      await progress("sync_3", "starting", 0);
    }
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_3" }]);
    await act(async () => {
      syncs[0].fail(cancelledAnswer("Sync cancelled"));
      await settle();
    });
    expect(messages()).toEqual([]);
    expect(button("Start sync").disabled).toBe(false);
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
  });

  it.each([
    {
      name: "the back end's sentence",
      setUp: () => bridge.fail("sync_subtitles", "Synchronization failed: no speech was found in the audio."),
      text: "Synchronization failed: no speech was found in the audio.",
    },
    {
      name: "an answer without subtitles",
      setUp: () => bridge.answer("sync_subtitles", ""),
      text: "The sync came back with no subtitles.",
    },
  ])("a failure shows \"Sync failed\" with $name", async ({ setUp, text }) => {
    await openTool(videoFile(VIDEO, [audio({})]));
    setUp();
    await click("Start sync");
    expect(messages()).toEqual([["Sync failed", text]]);
    expect(button("Start sync")).toBeTruthy();
  });

  test("a sidecar without subtitles is named in the failure", async () => {
    bridge.fs.seed(`${DIR}/Harbour.de.srt`, "\n");
    await openTool(videoFile(VIDEO, [], [sidecar(-1, `${DIR}/Harbour.de.srt`)]));
    await click("Start sync");
    expect(messages()).toEqual([["Sync failed", "Sidecar: Harbour.de.srt has no subtitles to sync against."]]);
  });

  test("a video with nothing to sync against says so; so does a subtitle without a video beside it", async () => {
    await openTool(videoFile(VIDEO, [], [embedded(3, "HDMV_PGS_SUBTITLE", "eng")]));
    expect(screen.getByText("Nothing to sync against in this video")).toBeTruthy();
    expect(screen.getByText("Harbour.mkv has no audio track and no text subtitle track. Choose another video, or a subtitle that is already in sync.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sync against" })).toBeNull();
    expect(button("Start sync").disabled).toBe(true);

    bridge.fs.seed(`${DIR}/Lonely.srt`, SOURCE);
    await openDocument(`${DIR}/Lonely.srt`);
    expect(screen.getByText("No video chosen.")).toBeTruthy();
    expect(screen.getByText("Nothing to sync against yet")).toBeTruthy();
    expect(
      screen.getByText("No video with a matching name sits beside this subtitle. Choose the video it belongs to, or a subtitle that is already in sync."),
    ).toBeTruthy();
    expect(button("Choose video…")).toBeTruthy();
  });

  test("while the video is probed it says so and offers nothing; a probe failure is shown", async () => {
    const scans = hold("scan_video_file");
    bridge.fs.seed(VIDEO, "video");
    await openTool(null);
    expect(screen.getByText("Looking for the video…")).toBeTruthy();
    expect(screen.queryByText("Nothing to sync against yet")).toBeNull();
    expect(button("Subtitle file…").disabled).toBe(true);
    await act(async () => {
      scans[0].fail("ffprobe failed: Invalid data found when processing input");
      await settle();
    });
    expect(messages()).toEqual([["Could not open that video", "ffprobe failed: Invalid data found when processing input"]]);
    expect(screen.getByText("No video chosen.")).toBeTruthy();
  });

  test("Choose video… and Subtitle file… open one-filter dialogs; a chosen subtitle file becomes the reference", async () => {
    await openTool(null);
    bridge.answer("scan_video_file", () => videoFile("/elsewhere/take2.mp4", [audio({}), audio({ language: "en", title: "Main" })]));
    bridge.scriptDialog("open", ["/elsewhere/take2.mp4"]);
    await click("Choose video…");
    expect(bridge.dialogsShown.at(-1)?.args.filters).toEqual([{ name: "Video", extensions: ["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"] }]);
    expect(bridge.callsOf("scan_video_file").at(-1)).toEqual({ file_path: "/elsewhere/take2.mp4" });
    expect(chosenEntry()).toContain("Audio: English · Main (AAC 2.0)");

    bridge.fs.seed("/elsewhere/take2.en.srt", GERMAN);
    bridge.scriptDialog("open", ["/elsewhere/take2.en.srt"]);
    await click("Subtitle file…");
    expect(bridge.dialogsShown.at(-1)?.args.filters).toEqual([{ name: "Subtitles", extensions: ["srt", "vtt", "webvtt", "ass", "ssa"] }]);
    expect(chosenEntry()).toContain("take2.en.srt");
    bridge.answer("sync_subtitles_with_reference", SHIFTED);
    await click("Start sync");
    expect(String(bridge.callsOf("sync_subtitles_with_reference")[0].reference_content)).toContain("Land in Sicht");
  });

  test("\"Skip framerate correction\" with golden-section search on sends use_gss false", async () => {
    await openTool(videoFile(VIDEO, [audio({})]));
    fireEvent.click(screen.getByRole("switch", { name: "Use golden-section search" }));
    fireEvent.click(screen.getByRole("switch", { name: "Skip framerate correction" }));
    await flush();
    bridge.answer("sync_subtitles", SHIFTED);
    await click("Start sync");
    expect(bridge.callsOf("sync_subtitles")[0].options).toEqual({ no_fix_framerate: true, use_gss: false, use_auditok: false, max_offset_seconds: 60 });
  });
});

describe("without ffsubsync", () => {
  const NOT_HERE =
    "Install ffsubsync with pipx (pipx install ffsubsync), and it is found on the next check.";
  const ffsubsync = (fields: Record<string, unknown>) => ({ name: "ffsubsync", installed: false, supported: true, version: null, path: null, variant: null, update: null, ...fields });

  async function knownTools(info: Record<string, unknown>) {
    bridge.answer("check_all_dependencies_fast", { ffsubsync: info });
    await act(async () => dependencyStore.refreshInstalled());
  }
  // The page's store outlives a test: the next one starts with nothing known again.
  afterEach(async () => {
    const forget = new MockBridge().install();
    forget.fail("check_all_dependencies_fast", "no back end");
    await dependencyStore.refreshInstalled();
    forget.uninstall();
  });

  test.each([
    { name: "not installable here: its card's sentence, and nowhere to send the user", info: ffsubsync({ not_installable: NOT_HERE }), text: NOT_HERE, goTo: false },
    { name: "installable: where to install it", info: ffsubsync({}), text: "Install it in Settings → Dependencies, then come back here.", goTo: true },
  ])("$name; Start stays disabled", async ({ info, text, goTo }) => {
    await knownTools(info);
    render(
      <MemoryRouter>
        <SyncToolScreen />
      </MemoryRouter>,
    );
    await flush();
    // Said up front, before any file is open.
    const notice = screen.getByText("FFsubsync is not installed").closest("[role=status]") as HTMLElement;
    expect(within(notice).getByText(text)).toBeTruthy();
    expect(within(notice).queryByRole("button", { name: "Dependencies" }) !== null).toBe(goTo);
    expect(notice.textContent).not.toContain("Download it from");

    bridge.fs.seed(DOC, SOURCE);
    bridge.fs.seed(`${DIR}/Reference.srt`, SHIFTED);
    await openDocument(DOC);
    bridge.scriptDialog("open", [`${DIR}/Reference.srt`]);
    await click("Subtitle file…");
    // Everything else is in place; only the missing program holds Start back.
    expect(chosenEntry()).toContain("Reference.srt");
    expect(button("Start sync").disabled).toBe(true);
    expect(bridge.callsOf("sync_subtitles_with_reference")).toEqual([]);
  });

  test("installed: no notice, and Start follows the choice of a reference", async () => {
    await knownTools(ffsubsync({ installed: true, version: "0.4.25", path: "/opt/ffsubsync" }));
    bridge.fs.seed(`${DIR}/Reference.srt`, SHIFTED);
    await openTool(null);
    expect(screen.queryByText("FFsubsync is not installed")).toBeNull();
    bridge.scriptDialog("open", [`${DIR}/Reference.srt`]);
    await click("Subtitle file…");
    expect(button("Start sync").disabled).toBe(false);
  });
});
