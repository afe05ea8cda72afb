import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { settle } from "../../shell/bridge/mockBridge";
import { dependencyStore } from "../../dependencies/store";
import { createStore } from "../../shell/store";
import { TranscribeBackEnd } from "../testBackEnd";
import { TranscribeScreen } from "../TranscribeScreen";
import { LiveTranscriptionPanel, type LiveSessionControls } from "./LiveTranscriptionPanel";
import type { LiveSegment, LiveState } from "./liveTranscriptionSession";
import { initialTranscribeMode } from "./livePanelModel";

let backEnd: TranscribeBackEnd;

async function setUp(options: { variant?: string; models?: string[]; threads?: number } = {}) {
  backEnd = new TranscribeBackEnd(options.variant ?? "cpu");
  backEnd.bridge.answer("list_installed_models", options.models ?? ["base"]);
  backEnd.bridge.install();
  Object.defineProperty(navigator, "hardwareConcurrency", { configurable: true, value: options.threads ?? 4 });
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { enumerateDevices: async () => [{ kind: "audioinput", deviceId: "usb-1", label: "USB Microphone" }] },
  });
  await dependencyStore.refreshDetails();
  await dependencyStore.refreshModels();
}

/** A session that only shows the state it is given. */
function fakeSession(segments: LiveSegment[] = []): LiveSessionControls & { set(state: Partial<LiveState>): void } {
  const store = createStore<LiveState>({ status: "idle", segments, level: 0, waiting: 0, seconds: 0, error: null });
  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    start: vi.fn(async () => undefined),
    stop: vi.fn(async () => undefined),
    clear: vi.fn(),
    dismissError: vi.fn(),
    set: (state) => store.set({ ...store.getSnapshot(), ...state }),
  };
}

function showPanel(session: LiveSessionControls = fakeSession()) {
  render(
    <MemoryRouter initialEntries={["/transcribe"]}>
      <Routes>
        <Route path="/transcribe" element={<LiveTranscriptionPanel modeSwitch={null} session={session} />} />
        <Route path="/settings/transcription" element={<div data-testid="models-page" />} />
      </Routes>
    </MemoryRouter>,
  );
}

const flush = () => act(async () => settle());
const modelSelect = () => screen.getByLabelText("Speech model") as HTMLSelectElement;
const notice = (title: string) => screen.getByText(title).closest("[role]") as HTMLElement;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  window.localStorage.setItem("transcriptionModel", "base");
  window.localStorage.setItem("transcriptionLanguage", "en");
});

afterEach(() => {
  backEnd.bridge.uninstall();
  vi.restoreAllMocks();
});

describe("LiveTranscriptionPanel", () => {
  test("with tiny and large on 4 threads it starts with tiny and recommends Base, which is missing", async () => {
    await setUp({ models: ["tiny", "large"], threads: 4 });
    showPanel();
    await flush();
    expect(modelSelect().value).toBe("tiny");
    const recommended = notice("Recommended for live: Base");
    expect(recommended.textContent).toContain(
      "Whisper runs on your processor (4 threads), so Base keeps up with speech on a processor like this; larger models would fall behind. It is not installed yet.",
    );
    expect(screen.getByRole("button", { name: "Get Base" })).toBeTruthy();

    fireEvent.change(modelSelect(), { target: { value: "large" } });
    expect(screen.queryByText("Recommended for live: Base")).toBeNull();
    expect(notice("This model is too slow for live use").textContent).toContain(
      "Large (v3) is loaded again for every phrase, so the text would trail far behind you. Choose Small or smaller for live use.",
    );
    // Not the recommended model: the recommendation offers the installed one to use instead.
    fireEvent.change(modelSelect(), { target: { value: "tiny" } });
    expect(screen.getByText("Recommended for live: Base")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Get Base" }));
    expect(screen.getByTestId("models-page")).toBeTruthy();
  });

  test("on the GPU with medium chosen the recommendation shows as a success", async () => {
    window.localStorage.setItem("transcriptionModel", "medium");
    await setUp({ variant: "vulkan", models: ["base", "medium"] });
    showPanel();
    await flush();
    expect(modelSelect().value).toBe("medium");
    const recommended = notice("Recommended for live: Medium");
    expect(recommended.className).toContain("bg-emerald-50");
    expect(recommended.textContent).toContain("Whisper runs on your graphics card, so Medium is accurate and still answers within a second or two of each pause.");
    expect(screen.queryByRole("button", { name: /^Use / })).toBeNull();

    fireEvent.change(modelSelect(), { target: { value: "base" } });
    expect(notice("Recommended for live: Medium").className).toContain("bg-sky-50");
    fireEvent.click(screen.getByRole("button", { name: "Use Medium" }));
    expect(modelSelect().value).toBe("medium");
  });

  test("a stored language Whisper does not know starts with English, and the choices reach the session", async () => {
    window.localStorage.setItem("transcriptionLanguage", "xx");
    await setUp();
    const session = fakeSession();
    showPanel(session);
    await flush();
    expect((screen.getByLabelText("Language spoken") as HTMLSelectElement).value).toBe("en");
    fireEvent.change(screen.getByLabelText("Microphone"), { target: { value: "usb-1" } });
    fireEvent.click(screen.getByRole("button", { name: "Start listening" }));
    expect(session.start).toHaveBeenCalledWith({ language: "en", model: "base", vocabulary: expect.any(String), deviceId: "usb-1" });
    expect(window.localStorage.getItem("transcriptionLanguage")).toBe("xx");
  });

  test("while listening the choices are locked and the meter, waiting line and Stop show", async () => {
    await setUp();
    const session = fakeSession();
    showPanel(session);
    await flush();
    act(() => session.set({ status: "listening", level: 0.42, seconds: 75.6, waiting: 2 }));
    expect((screen.getByLabelText("Language spoken") as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByLabelText("Microphone") as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText("Listening · 1:15")).toBeTruthy();
    expect(screen.getByText("Writing down 2 phrases…")).toBeTruthy();
    expect(screen.getByText("Listening…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(session.stop).toHaveBeenCalled();
    act(() => session.set({ status: "idle", error: "Whisper took too long to answer." }));
    expect(notice("Live transcription stopped").textContent).toContain("Whisper took too long to answer.");
  });

  test.each([
    ["/home/tester/notes.vtt", "WEBVTT\n\n1\n00:00:01.500 --> 00:00:03.000\nHello there.\n\n2\n00:00:04.000 --> 00:00:05.000\nHow are you?\n"],
    ["/home/tester/notes.txt", "Hello there.\nHow are you?"],
    ["/home/tester/notes.xyz", "1\n00:00:01,500 --> 00:00:03,000\nHello there.\n\n2\n00:00:04,000 --> 00:00:05,000\nHow are you?\n"],
  ])("Export to %s writes its format", async (path, text) => {
    await setUp();
    showPanel(
      fakeSession([
        { id: "live-1", start: 1.5, end: 3, text: "Hello there." },
        { id: "live-2", start: 4, end: 4.5, text: "How are you?" },
      ]),
    );
    await flush();
    expect(screen.getByText("00:00:01")).toBeTruthy();
    backEnd.bridge.scriptDialog("save", path);
    fireEvent.click(screen.getByRole("button", { name: "Export…" }));
    await flush();
    expect(backEnd.bridge.dialogsShown[0].args).toMatchObject({
      defaultPath: "Live transcript.srt",
      filters: [
        { name: "SubRip Subtitle", extensions: ["srt"] },
        { name: "WebVTT", extensions: ["vtt"] },
        { name: "Plain Text", extensions: ["txt"] },
        { name: "Advanced SubStation Alpha", extensions: ["ass"] },
      ],
    });
    expect(backEnd.bridge.fs.readText(path)).toBe(text);
  });

  test("Copy text puts the plain lines on the clipboard", async () => {
    await setUp();
    showPanel(fakeSession([{ id: "live-1", start: 0, end: 1, text: "Only line." }]));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Copy text" }));
    await flush();
    expect(backEnd.bridge.clipboard).toBe("Only line.");
  });

  test.each([
    ["whisper.cpp", false, "Live transcription needs whisper.cpp. Install it in Settings → Dependencies.", "Dependencies"],
    ["a Whisper model", true, "Download a Whisper model in Settings → Speech Engines.", "Models"],
  ])("without %s it says what to get", async (_missing, whisperInstalled, text, button) => {
    await setUp({ models: whisperInstalled ? ["silero-vad", "parakeet"] : ["base"] });
    if (!whisperInstalled) {
      const whisper = { name: "whisper", installed: false, supported: true, version: null, path: null, variant: null, update: null };
      backEnd.bridge.answer("check_all_dependencies_detailed", { whisper });
      await dependencyStore.refreshDetails();
    }
    showPanel();
    await flush();
    expect(notice("Transcription not ready").textContent).toContain(text);
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Start listening" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Setup required")).toBeTruthy();
    expect(screen.queryByText(/Recommended for live/)).toBeNull();
  });
});

describe("the Transcribe screen's modes", () => {
  test.each([
    [{ status: "idle" as const, segments: [] }, "files"],
    [{ status: "listening" as const, segments: [] }, "microphone"],
    [{ status: "idle" as const, segments: [{ id: "live-1", start: 0, end: 1, text: "x" }] }, "microphone"],
  ])("opens %o in %s", (state, mode) => {
    expect(initialTranscribeMode(state)).toBe(mode);
  });

  test("the switch moves between Files and Microphone", async () => {
    await setUp();
    render(
      <MemoryRouter>
        <TranscribeScreen />
      </MemoryRouter>,
    );
    await flush();
    const group = screen.getByRole("group", { name: "What to transcribe" });
    expect(group).toBeTruthy();
    expect(screen.getByRole("button", { name: "Files" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    await flush();
    expect(screen.getByRole("button", { name: "Microphone" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("Transcribe your voice as you speak")).toBeTruthy();
  });
});
