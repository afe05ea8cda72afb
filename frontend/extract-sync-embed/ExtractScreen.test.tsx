import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { settle } from "../shell/bridge/mockBridge";
import { dependencyStore } from "../dependencies/store";
import { extractMediaList, transcribeMediaList } from "../media/mediaLists";
import type { SubtitleTrack } from "../media/mediaKinds";
import { extractionQueue } from "./extractionQueue";
import { extractProgress } from "./progressStores";
import { ExtractScreen } from "./ExtractScreen";
import { MediaJobsBackEnd, probedVideo } from "./testBackEnd";

const backEnd = new MediaJobsBackEnd();
const bridge = backEnd.bridge;
const FOLDER = "/home/tester/films";
const MOVIE = `${FOLDER}/Movie.mkv`;
const TRACKS: Partial<SubtitleTrack>[] = [
  { index: 2, codec: "subrip", language: "eng", title: "Full" },
  { index: 3, codec: "hdmv_pgs_subtitle", language: "eng" },
  { index: 4, codec: "dvb_teletext", language: "ger" },
  { index: -1, codec: "srt", language: "en", title: `${FOLDER}/Movie.en.srt`, is_embedded: false },
];

function Probe({ id }: { id: string }) {
  const location = useLocation();
  return <div data-testid={id}>{JSON.stringify(location.state)}</div>;
}

function showScreen() {
  return render(
    <MemoryRouter initialEntries={["/extract"]}>
      <Routes>
        <Route path="/extract" element={<ExtractScreen />} />
        <Route path="/edit" element={<Probe id="editor" />} />
        <Route path="/convert" element={<Probe id="convert" />} />
        <Route path="/transcribe" element={<Probe id="transcribe" />} />
      </Routes>
    </MemoryRouter>,
  );
}

async function flush() {
  await act(async () => settle());
}

async function addVideo(path = MOVIE, tracks = TRACKS) {
  backEnd.probes.set(path, probedVideo(path, tracks));
  bridge.scriptDialog("open", [path]);
  fireEvent.click(screen.getAllByRole("button", { name: "Add videos" })[0]);
  await flush();
}

const row = (track: number) => within(screen.getAllByTestId("track-row").find((element) => element.dataset.key === `${MOVIE}:${track}`)!);
const extractButton = () => screen.getByRole("button", { name: /Extract \(\d+\)$/ });
const extractLabel = () => extractButton().textContent?.replace(/^download/, "");
const chooseTracks = (label: string) => {
  const selector = screen.getByRole("combobox", { name: "Select tracks" }) as HTMLSelectElement;
  const option = [...selector.options].find((candidate) => candidate.text === label);
  fireEvent.change(selector, { target: { value: option!.value } });
};

async function act_(work: () => void) {
  await act(async () => {
    work();
    await settle();
  });
}

beforeAll(async () => {
  bridge.install();
  await extractProgress.start();
  await dependencyStore.refreshInstalled();
});
afterAll(() => bridge.uninstall());
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  bridge.calls.length = 0;
});
afterEach(async () => {
  extractionQueue.stop();
  await act(async () => bridge.clock.advance(5_000));
  extractionQueue.removeWhere(() => true);
  extractionQueue.dismissBatch();
  extractMediaList.clear();
  transcribeMediaList.clear();
});

describe("the Extract screen", () => {
  test("an added video shows its tracks, the image badges, the sidecar and the counts", async () => {
    showScreen();
    await flush();
    expect(screen.getByText("Extract subtitles from videos")).toBeTruthy();
    expect(screen.getByText(/Add videos to see the subtitle tracks inside them/)).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "Select tracks" }) as HTMLSelectElement).disabled).toBe(true);
    await addVideo();
    expect(screen.getByText("Videos · 1 · 3 tracks")).toBeTruthy();
    expect(screen.getByText("3 MB • 2:05 • 3 tracks")).toBeTruthy();
    expect(row(2).getByText("Full · SubRip text · track 2")).toBeTruthy();
    expect(row(2).queryByText("Image")).toBeNull();
    for (const track of [3, 4]) {
      expect(row(track).getByText("Image").getAttribute("title")).toBe("Comes out as images. Turn it into text on the Convert screen.");
    }
    expect(row(4).getByText("Teletext · track 4")).toBeTruthy();
    expect(screen.getByText("Already beside the video")).toBeTruthy();
    expect(within(screen.getByTestId("sidecar-row")).getByText("Movie.en.srt")).toBeTruthy();
    expect(extractLabel()).toBe("Extract (0)");
    expect(extractButton().getAttribute("title")).toBe("Select the tracks to extract first");
    expect(screen.getByText("Ready")).toBeTruthy();
  });

  test("a language, then Extract twice, enqueues each track once and empties the selection", async () => {
    showScreen();
    await flush();
    await addVideo();
    const options = [...(screen.getByRole("combobox", { name: "Select tracks" }) as HTMLSelectElement).options].map((option) => option.text);
    expect(options).toEqual(["Select tracks…", "English · 2", "German · 1", "All tracks · 3", "Clear selection"]);
    chooseTracks("English · 2");
    expect(extractLabel()).toBe("Extract (2)");
    fireEvent.click(extractButton());
    fireEvent.click(extractButton());
    await flush();
    expect(backEnd.extractOutputs()).toEqual([`${FOLDER}/Movie.track2.eng.srt`]);
    expect(extractionQueue.getSnapshot().queued).toEqual([`${MOVIE}:3`]);
    expect(row(3).getByText("Queued · 1")).toBeTruthy();
    expect(extractLabel()).toBe("Extract (0)");
    // Tracks already queued or running are not counted when chosen again.
    chooseTracks("All tracks · 3");
    expect(extractLabel()).toBe("Extract (1)");
  });

  test("the running bar moves without a value until an event carries one; 42 shows 42", async () => {
    showScreen();
    await flush();
    await addVideo();
    fireEvent.click(row(2).getByRole("button", { name: "Extract" }));
    await flush();
    expect(row(2).getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    expect(row(2).getByText("Extracting…")).toBeTruthy();
    await act_(() => bridge.emit("extract-progress", { video: MOVIE, track: 2, status: "extracting", output: `${FOLDER}/Movie.track2.eng.srt`, is_image_based: false }));
    expect(row(2).getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    await act_(() => bridge.emit("extract-progress", { video: MOVIE, track: 2, status: "extracting", percentage: 42 }));
    expect(row(2).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("42");
    expect(row(2).getByText("42%")).toBeTruthy();
    expect(screen.getByText("Extracting 1 of 1 track")).toBeTruthy();
    expect(within(screen.getByTestId("batch-bar")).getByText("Movie.mkv · English")).toBeTruthy();
  });

  test("a PGS track comes out as .sup and offers Convert; a text track offers Edit, which opens the editor with the video", async () => {
    bridge.fs.mkdir(FOLDER, true);
    bridge.fs.writeText(`${FOLDER}/Movie.track2.eng.srt`, "1\n00:00:01,000 --> 00:00:02,000\n<i>Hello</i>\n");
    showScreen();
    await flush();
    await addVideo();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select every track of Movie.mkv" }));
    fireEvent.click(extractButton());
    await flush();
    await act_(() => backEnd.finishExtraction(`${MOVIE}:2`));
    await act_(() => backEnd.finishExtraction(`${MOVIE}:3`, `${FOLDER}/Movie.track3.eng.sup`));
    expect(row(3).getByText("Movie.track3.eng.sup").getAttribute("title")).toBe(`${FOLDER}/Movie.track3.eng.sup`);
    expect(row(3).queryByRole("button", { name: "Edit" })).toBeNull();
    expect(row(3).getByRole("button", { name: "Convert" }).getAttribute("title")).toBe("Image subtitles have no text yet. Convert reads them with OCR.");
    expect(screen.getByText("2 extracted")).toBeTruthy();
    fireEvent.click(row(2).getByRole("button", { name: "Edit" }));
    await flush();
    const state = JSON.parse(screen.getByTestId("editor").textContent ?? "");
    expect(state.videoFile.info.path).toBe(MOVIE);
    expect(state.subtitleFile).toBe(`${FOLDER}/Movie.track2.eng.srt`);
    expect(state.subtitles.map((block: { text: string }) => block.text)).toEqual(["<i>Hello</i>"]);
  });

  test("a failure shows its sentence and Retry queues the track again; Stop is no failure", async () => {
    showScreen();
    await flush();
    await addVideo();
    fireEvent.click(row(2).getByRole("button", { name: "Extract" }));
    await flush();
    await act_(() => backEnd.failExtraction(`${MOVIE}:2`, "Subtitle stream 2 not found"));
    expect(row(2).getByText("Subtitle stream 2 not found")).toBeTruthy();
    fireEvent.click(row(2).getByRole("button", { name: "Retry" }));
    await flush();
    expect(backEnd.extractOutputs()).toHaveLength(2);
    fireEvent.click(row(2).getByRole("button", { name: "Stop" }));
    await flush();
    expect(bridge.callsOf("cancel_extract")).toEqual([{ video_path: MOVIE, track_index: 2 }]);
    expect(row(2).queryByText("Extraction cancelled")).toBeNull();
    expect(row(2).getByRole("button", { name: "Extract" })).toBeTruthy();
  });

  test("a video without tracks offers Transcribe instead, which hands it to the Transcribe list", async () => {
    showScreen();
    await flush();
    await addVideo(`${FOLDER}/Talk.mp4`, []);
    expect(screen.getByText("No subtitle tracks inside this video.")).toBeTruthy();
    expect((screen.getByRole("checkbox", { name: "Select every track of Talk.mp4" }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Transcribe instead" }));
    await flush();
    expect(screen.getByTestId("transcribe")).toBeTruthy();
    expect(transcribeMediaList.getFiles().map((file) => file.info.path)).toEqual([`${FOLDER}/Talk.mp4`]);
  });

  test("removing a video with a running extraction asks, then cancels it and drops its queued tracks", async () => {
    showScreen();
    await flush();
    await addVideo();
    chooseTracks("All tracks · 3");
    fireEvent.click(extractButton());
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Remove file" }));
    expect(screen.getByText("Extracting subtitles from Movie.mkv")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove anyway" }));
    await flush();
    expect(bridge.callsOf("cancel_extract")).toEqual([{ video_path: MOVIE, track_index: 2 }]);
    const snapshot = extractionQueue.getSnapshot();
    expect([...snapshot.queued, ...snapshot.running]).toEqual([]);
    expect(screen.getByText("Extract subtitles from videos")).toBeTruthy();
  });

  test("missing tools: the warning names them, extraction cannot start, the footer says so", async () => {
    bridge.answer("check_all_dependencies_fast", {});
    await dependencyStore.refreshInstalled();
    try {
      showScreen();
      await flush();
      await addVideo();
      chooseTracks("All tracks · 3");
      expect(screen.getByText("Required tools missing")).toBeTruthy();
      expect(screen.getByText("FFmpeg and FFprobe are needed to read videos and extract their subtitles.")).toBeTruthy();
      expect((extractButton() as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByText("Setup required")).toBeTruthy();
    } finally {
      bridge.answer("check_all_dependencies_fast", backEnd.toolStatus);
      await dependencyStore.refreshInstalled();
    }
  });
});
