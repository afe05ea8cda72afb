import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router";
import { settle } from "../shell/bridge/mockBridge";
import { dependencyStore } from "../dependencies/store";
import { embedMediaList } from "../media/mediaLists";
import type { SubtitleTrack } from "../media/mediaKinds";
import { embedQueue } from "./embedQueue";
import { lastEmbedRequests } from "./embedScreenModel";
import { embedProgress } from "./progressStores";
import { EmbedScreen } from "./EmbedScreen";
import { MediaJobsBackEnd, probedVideo } from "./testBackEnd";

const backEnd = new MediaJobsBackEnd();
const bridge = backEnd.bridge;
const FOLDER = "/home/tester/films";
const CLIP = `${FOLDER}/clip.mkv`;
const TALK = `${FOLDER}/talk.mp4`;
const OLD = `${FOLDER}/old.avi`;
const SRT = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

const sidecar = (index: number, path: string, language = "und"): Partial<SubtitleTrack> => ({ index, codec: "srt", language, title: path, is_embedded: false });

function Leave() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate("/embed")}>
      Back to Embed
    </button>
  );
}

function showScreen() {
  return render(
    <MemoryRouter initialEntries={["/embed"]}>
      <Routes>
        <Route path="/embed" element={<EmbedScreen />} />
        <Route path="/elsewhere" element={<Leave />} />
      </Routes>
    </MemoryRouter>,
  );
}

async function flush() {
  await act(async () => settle());
}

async function addVideos(videos: { path: string; tracks: Partial<SubtitleTrack>[] }[]) {
  for (const { path, tracks } of videos) backEnd.probes.set(path, probedVideo(path, tracks));
  bridge.scriptDialog("open", videos.map(({ path }) => path));
  fireEvent.click(screen.getAllByRole("button", { name: "Add videos" })[0]);
  await flush();
}

const card = (path: string) => within(screen.getAllByTestId("media-file").find((element) => element.dataset.path === path)!);
const embedButton = () => screen.getByRole("button", { name: /Embed \(\d+\)$/ });
const embedLabel = () => embedButton().textContent?.replace(/^input/, "");
const output = () => screen.getByRole("combobox", { name: "Where the result goes" }) as HTMLSelectElement;
const choose = (value: string) => fireEvent.change(output(), { target: { value } });

async function during(work: () => void) {
  await act(async () => {
    work();
    await settle();
  });
}

beforeAll(async () => {
  bridge.install();
  await embedProgress.start();
  await dependencyStore.refreshInstalled();
  bridge.fs.mkdir(FOLDER, true);
  for (const name of ["clip.en.srt", "clip.de.srt", "talk.en.srt", "talk.nl.ass", "extra.fr.srt"]) bridge.fs.writeText(`${FOLDER}/${name}`, SRT);
});
afterAll(() => bridge.uninstall());
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  window.localStorage.removeItem("embedOutput");
  bridge.calls.length = 0;
});
afterEach(async () => {
  embedQueue.stop();
  await act(async () => bridge.clock.advance(5_000));
  embedQueue.removeWhere(() => true);
  embedQueue.dismissBatch();
  embedMediaList.clear();
  lastEmbedRequests.clear();
});

describe("the Embed screen", () => {
  test("the empty screen, then a video without a subtitle beside it", async () => {
    showScreen();
    await flush();
    expect(screen.getByText("Embed subtitles into videos")).toBeTruthy();
    expect(screen.getByText(/The picture and sound are copied as they are/)).toBeTruthy();
    expect(embedLabel()).toBe("Embed (0)");
    expect(embedButton().getAttribute("title")).toBe("Tick a subtitle under a video first");
    await addVideos([{ path: CLIP, tracks: [{ index: 2, codec: "subrip", language: "eng" }] }]);
    expect(card(CLIP).getByText("No subtitle file beside this video. Add one to embed it.")).toBeTruthy();
    expect((card(CLIP).getByRole("checkbox", { name: "Embed every subtitle offered for clip.mkv" }) as HTMLInputElement).disabled).toBe(true);
    expect(card(CLIP).getByText("3 MB • 2:05 • 1 subtitle track inside")).toBeTruthy();
    expect(card(CLIP).getByText("clip.subs.mkv")).toBeTruthy();
    expect(screen.getByText("Videos · 1")).toBeTruthy();
    expect(screen.getByText("Ready")).toBeTruthy();
  });

  test("a sidecar also added by hand is offered once, with the language its name carries", async () => {
    showScreen();
    await flush();
    await addVideos([{ path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] }]);
    bridge.scriptDialog("open", [`${FOLDER.toUpperCase()}/CLIP.EN.SRT`, `${FOLDER}/extra.fr.srt`]);
    fireEvent.click(card(CLIP).getByRole("button", { name: "Add subtitle file" }));
    await flush();
    expect(bridge.dialogsShown.at(-1)?.args).toMatchObject({ multiple: true, defaultPath: CLIP, filters: [{ name: "Subtitles", extensions: ["srt", "vtt", "webvtt", "ass", "ssa"] }] });
    const lines = card(CLIP).getAllByTestId("offered-subtitle");
    expect(lines.map((line) => line.textContent?.match(/\S+\.srt/)?.[0])).toEqual(["clip.en.srt", "extra.fr.srt"]);
    expect((card(CLIP).getByRole("combobox", { name: "Language of clip.en.srt" }) as HTMLSelectElement).value).toBe("en");
    expect((card(CLIP).getByRole("combobox", { name: "Language of extra.fr.srt" }) as HTMLSelectElement).value).toBe("fr");
    // Only the added file can be taken off again.
    expect(within(lines[0]).queryByRole("button", { name: "Remove this subtitle" })).toBeNull();
    fireEvent.click(within(lines[1]).getByRole("button", { name: "Remove this subtitle" }));
    expect(card(CLIP).getAllByTestId("offered-subtitle")).toHaveLength(1);
  });

  test('with "replace" an AVI is not counted and shows why; saved as a new file it is counted as an MKV copy', async () => {
    showScreen();
    await flush();
    await addVideos([
      { path: OLD, tracks: [sidecar(-1, `${FOLDER}/old.en.srt`, "en")] },
      { path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] },
    ]);
    expect(embedLabel()).toBe("Embed (2)");
    expect(card(OLD).getByText("old.subs.mkv (MKV copy)")).toBeTruthy();
    choose("replace");
    expect(window.localStorage.getItem("embedOutput")).toBe("replace");
    expect(embedLabel()).toBe("Embed (1)");
    expect(card(OLD).getByText("AVI cannot hold subtitle tracks — save as a new file to get an MKV copy.")).toBeTruthy();
    expect(card(CLIP).getByText("Replaces clip.mkv")).toBeTruthy();
    expect(screen.getByText("Replacing the originals")).toBeTruthy();
  });

  test("Embed queues both videos at once, clears their ticks and counts 0; the bar waits for a percentage", async () => {
    showScreen();
    await flush();
    await addVideos([
      { path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en"), sidecar(-2, `${FOLDER}/clip.de.srt`, "de")] },
      { path: TALK, tracks: [sidecar(-1, `${FOLDER}/talk.en.srt`, "en"), sidecar(-2, `${FOLDER}/talk.nl.ass`, "nl")] },
    ]);
    expect(card(TALK).getByText("Plain text").getAttribute("title")).toBe("MP4 keeps the text but not ASS styling (fonts, colours, positions).");
    fireEvent.click(card(CLIP).getByRole("checkbox", { name: "Embed clip.de.srt" }));
    expect((card(CLIP).getByRole("checkbox", { name: "Embed every subtitle offered for clip.mkv" }) as HTMLInputElement).indeterminate).toBe(true);
    fireEvent.change(card(TALK).getByRole("combobox", { name: "Language of talk.nl.ass" }), { target: { value: "af" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "Make default" }));
    fireEvent.click(embedButton());
    await flush();
    expect(embedLabel()).toBe("Embed (0)");
    expect(embedQueue.getSnapshot()).toMatchObject({ running: [CLIP], queued: [TALK] });
    expect(card(TALK).getByText("Queued · 1")).toBeTruthy();
    expect(lastEmbedRequests.get(TALK)).toEqual({
      subtitles: [
        { path: `${FOLDER}/talk.en.srt`, language: "en" },
        { path: `${FOLDER}/talk.nl.ass`, language: "af" },
      ],
      options: { output: "new_file", makeDefault: false, removeExisting: false },
    });
    expect(bridge.callsOf("embed_subtitles")).toEqual([
      {
        video_path: CLIP,
        subtitles: [{ content: SRT, format: "srt", language: "eng", title: null }],
        options: { output: "new_file", make_default: false, remove_existing: false },
      },
    ]);
    for (const name of ["clip.en.srt", "clip.de.srt"]) {
      const box = card(CLIP).getByRole("checkbox", { name: `Embed ${name}` }) as HTMLInputElement;
      expect([box.checked, box.disabled]).toEqual([false, true]);
    }

    const bar = () => card(CLIP).getByRole("progressbar");
    expect(card(CLIP).getByText("Starting…")).toBeTruthy();
    await during(() => bridge.emit("embed-progress", { video: CLIP, status: "embedding", message: "Preparing…" }));
    expect(bar().getAttribute("aria-valuenow")).toBeNull();
    expect(card(CLIP).getByText("Preparing…")).toBeTruthy();
    await during(() => bridge.emit("embed-progress", { video: CLIP, status: "embedding", percentage: 37 }));
    expect(bar().getAttribute("aria-valuenow")).toBe("37");
    expect(card(CLIP).getByText("Embedding…")).toBeTruthy();
    expect(screen.getByText("Embedding 1 of 2 videos")).toBeTruthy();
    await during(() => backEnd.finishEmbedding(CLIP, `${FOLDER}/clip.subs.mkv`));
    // The result beside the check mark (the footer's output label reads the same name).
    expect(card(CLIP).getByTitle(`${FOLDER}/clip.subs.mkv`).textContent).toBe("clip.subs.mkv");
    expect(card(CLIP).getByRole("button", { name: "Show" })).toBeTruthy();
  });

  test("Retry queues the stored request again, even after the options changed", async () => {
    showScreen();
    await flush();
    await addVideos([{ path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] }]);
    fireEvent.click(embedButton());
    await flush();
    await during(() => backEnd.failEmbedding(CLIP, "Not enough free space on the disk to write the video."));
    expect(card(CLIP).getByText("Not enough free space on the disk to write the video.")).toBeTruthy();
    choose("replace");
    fireEvent.click(screen.getByRole("checkbox", { name: "Remove old tracks" }));
    fireEvent.click(card(CLIP).getByRole("button", { name: "Retry" }));
    await flush();
    expect(bridge.callsOf("embed_subtitles").map((call) => call.options)).toEqual([
      { output: "new_file", make_default: true, remove_existing: false },
      { output: "new_file", make_default: true, remove_existing: false },
    ]);
  });

  test("Stop cancels the running job and it is not shown as a failure", async () => {
    showScreen();
    await flush();
    await addVideos([{ path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] }]);
    fireEvent.click(embedButton());
    await flush();
    fireEvent.click(card(CLIP).getByRole("button", { name: "Stop" }));
    await flush();
    expect(bridge.callsOf("cancel_embed")).toEqual([{ video_path: CLIP }]);
    expect(screen.queryByText("Embedding cancelled")).toBeNull();
    expect(card(CLIP).queryByRole("button", { name: "Retry" })).toBeNull();
  });

  test("a replaced original says so and is read again; leaving and coming back keeps only where the result goes", async () => {
    const view = showScreen();
    await flush();
    await addVideos([{ path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] }]);
    choose("replace");
    fireEvent.click(screen.getByRole("checkbox", { name: "Make default" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Remove old tracks" }));
    fireEvent.click(embedButton());
    await flush();
    backEnd.probes.set(CLIP, probedVideo(CLIP, [{ index: 2, codec: "subrip", language: "eng" }, sidecar(-1, `${FOLDER}/clip.en.srt`, "en")]));
    await during(() => backEnd.finishEmbedding(CLIP, CLIP));
    expect(card(CLIP).getByText("Original updated")).toBeTruthy();
    expect(card(CLIP).getByText("3 MB • 2:05 • 1 subtitle track inside")).toBeTruthy();
    bridge.scriptDialog("open", [`${FOLDER}/extra.fr.srt`]);
    fireEvent.click(card(CLIP).getByRole("button", { name: "Add subtitle file" }));
    await flush();
    view.unmount();

    showScreen();
    await flush();
    expect(output().value).toBe("replace");
    expect((screen.getByRole("checkbox", { name: "Make default" }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByRole("checkbox", { name: "Remove old tracks" }) as HTMLInputElement).checked).toBe(false);
    expect(card(CLIP).getAllByTestId("offered-subtitle")).toHaveLength(1);
    expect((card(CLIP).getByRole("checkbox", { name: "Embed clip.en.srt" }) as HTMLInputElement).checked).toBe(true);
    expect(card(CLIP).getByText("Original updated")).toBeTruthy();
  });

  test("missing tools: the warning, and nothing can be embedded", async () => {
    bridge.answer("check_all_dependencies_fast", {});
    await dependencyStore.refreshInstalled();
    try {
      showScreen();
      await flush();
      await addVideos([{ path: CLIP, tracks: [sidecar(-1, `${FOLDER}/clip.en.srt`, "en")] }]);
      expect(screen.getByText("Required tools missing")).toBeTruthy();
      expect(screen.getByText("FFmpeg and FFprobe are needed to read videos and write them with subtitles.")).toBeTruthy();
      expect((embedButton() as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByText("Setup required")).toBeTruthy();
    } finally {
      bridge.answer("check_all_dependencies_fast", backEnd.toolStatus);
      await dependencyStore.refreshInstalled();
    }
  });
});
