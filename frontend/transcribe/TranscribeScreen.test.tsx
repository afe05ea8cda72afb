import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { settle } from "../shell/bridge/mockBridge";
import { dependencyStore } from "../dependencies/store";
import { transcribeMediaList } from "../media/mediaLists";
import { setTranscriptionRunner, transcriptionQueue } from "./transcriptionQueue";
import { createTranscriptionRunner } from "./transcriptionRunner";
import { transcribeProgress } from "./transcribeProgress";
import { TranscribeScreen } from "./TranscribeScreen";
import { TranscribeBackEnd } from "./testBackEnd";

// One back end for the file: the page-wide progress store listens to it from the start.
const backEnd = new TranscribeBackEnd();
const bridge = backEnd.bridge;
const VIDEO = "/home/tester/clips/talk.mp4";

function Editor() {
  const location = useLocation();
  return <div data-testid="editor">{JSON.stringify(location.state)}</div>;
}

function showScreen() {
  return render(
    <MemoryRouter initialEntries={["/transcribe"]}>
      <Routes>
        <Route path="/transcribe" element={<TranscribeScreen />} />
        <Route path="/edit" element={<Editor />} />
        <Route path="/settings/transcription" element={<div data-testid="engines" />} />
      </Routes>
    </MemoryRouter>,
  );
}

async function flush() {
  await act(async () => settle());
}

const card = () => within(screen.getByTestId("media-file"));
const mainButton = () => screen.getByRole("button", { name: /^(Transcribe|Add to queue) \(/ });

async function addVideo() {
  bridge.scriptDialog("open", [VIDEO]);
  fireEvent.click(screen.getAllByRole("button", { name: "Add videos" })[0]);
  await flush();
}

/** The screen with one video added and its transcription started. */
async function startOneVideo() {
  const view = showScreen();
  await flush();
  await addVideo();
  fireEvent.click(mainButton());
  await flush();
  return view;
}

async function emit(payload: Record<string, unknown>) {
  await act(async () => {
    bridge.emit("transcribe-progress", { video: VIDEO, step: 2, total_steps: 2, message: "", ...payload });
    await settle();
  });
}

beforeAll(async () => {
  bridge.install();
  await transcribeProgress.start();
  setTranscriptionRunner(createTranscriptionRunner());
  await dependencyStore.refreshInstalled();
  await dependencyStore.refreshModels();
});
afterAll(() => {
  setTranscriptionRunner(null);
  bridge.uninstall();
});
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  window.localStorage.setItem("transcriptionLanguage", "nl");
  bridge.calls.length = 0;
  bridge.dialogsShown.length = 0;
});
afterEach(async () => {
  transcriptionQueue.stop();
  await act(async () => bridge.clock.advance(5_000));
  transcriptionQueue.dismissBatch();
  transcribeMediaList.clear();
});

describe("the Transcribe screen", () => {
  test("a new file is checked and queued with the chosen language, model and vocabulary", async () => {
    window.localStorage.setItem("transcriptionContext", "Goku");
    showScreen();
    await flush();
    expect(screen.getByText("Transcribe speech into subtitles")).toBeTruthy();
    await addVideo();
    expect(card().getByText("talk.mp4")).toBeTruthy();
    expect((card().getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText("Videos · 1")).toBeTruthy();
    fireEvent.click(mainButton());
    await flush();
    expect(bridge.callsOf("transcribe_video")).toEqual([
      expect.objectContaining({ video_path: VIDEO, language: "nl", model: "base", engine: "whisper", use_gpu: false, initial_prompt: "Goku", parallel_jobs: 1 }),
    ]);
    expect(mainButton().textContent).toContain("Add to queue (0)");
    expect(card().getByText("Transcribing…")).toBeTruthy();
  });

  test("progress goes on while the screen is closed; back on it, the saved file opens in the editor", async () => {
    window.localStorage.setItem("parallelTranscriptions", "1");
    const view = await startOneVideo();
    expect(card().getByText("Starting…")).toBeTruthy();
    await emit({ status: "extracting_audio", step: 1, percentage: 50 });
    expect(card().getByText("Step 1 of 2 — extracting the audio")).toBeTruthy();

    view.unmount();
    await emit({ status: "transcribing", percentage: 40 });
    expect(transcribeProgress.get(VIDEO)).toEqual({ status: "transcribing", progress: 40 });

    showScreen();
    await flush();
    expect(card().getByText("Step 2 of 2 — Whisper is listening")).toBeTruthy();
    expect(screen.getByText("Transcribing 1 of 1 video")).toBeTruthy();
    expect(screen.getByTestId("batch-bar").textContent).toContain("talk.mp4");

    bridge.fs.mkdir("/home/tester/clips", true);
    bridge.fs.writeText("/home/tester/clips/talk.srt", "1\n00:00:01,000 --> 00:00:02,000\nHallo\n");
    await act(async () => {
      backEnd.finish(VIDEO);
      await settle();
    });
    expect(card().getByText("Done")).toBeTruthy();
    expect(card().getByText("Saved talk.srt").getAttribute("title")).toBe("/home/tester/clips/talk.srt");
    expect(screen.getByText("Transcribed 1 of 1 video")).toBeTruthy();
    fireEvent.click(card().getByRole("button", { name: "Edit" }));
    await flush();
    expect(JSON.parse(screen.getByTestId("editor").textContent ?? "")).toEqual({ openSubtitle: "/home/tester/clips/talk.srt" });
  });

  test("an unreadable result says so instead of opening the editor", async () => {
    await startOneVideo();
    await act(async () => {
      backEnd.finish(VIDEO, { output: "/home/tester/clips/gone.srt" });
      await settle();
    });
    fireEvent.click(card().getByRole("button", { name: "Edit" }));
    await flush();
    expect(screen.queryByTestId("editor")).toBeNull();
    expect(bridge.dialogsShown.at(-1)).toMatchObject({ kind: "message", args: { title: "Could not open the subtitle file", kind: "error" } });
  });

  test("stopping a running file cancels it and shows no failure", async () => {
    await startOneVideo();
    fireEvent.click(card().getByRole("button", { name: "Stop" }));
    await flush();
    expect(bridge.callsOf("cancel_transcribe")).toEqual([{ video_path: VIDEO }]);
    expect(screen.queryByText("Transcription failed")).toBeNull();
    expect(card().queryByText("Failed")).toBeNull();
    expect(transcriptionQueue.getSnapshot().running).toEqual([]);
  });

  test("a failure shows its sentence and Try again queues the file again", async () => {
    await startOneVideo();
    await act(async () => {
      backEnd.pending.get(VIDEO)?.reject("Whisper not found. Please download Whisper from Settings first.");
      await settle();
    });
    expect(screen.getByText("Transcription failed")).toBeTruthy();
    expect(screen.getByText("Whisper not found. Please download Whisper from Settings first.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await flush();
    expect(backEnd.started()).toEqual([VIDEO, VIDEO]);
    expect(screen.queryByText("Transcription failed")).toBeNull();
  });

  test("removing a file that is being transcribed asks first and lists the work it stops", async () => {
    await startOneVideo();
    fireEvent.click(card().getByRole("button", { name: "Remove file" }));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("Remove this file?")).toBeTruthy();
    expect(dialog.getByText("Transcribing talk.mp4")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "Keep it" }));
    expect(transcriptionQueue.getSnapshot().running).toEqual([VIDEO]);
    fireEvent.click(card().getByRole("button", { name: "Remove file" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Remove anyway" }));
    await flush();
    expect(bridge.callsOf("cancel_transcribe")).toEqual([{ video_path: VIDEO }]);
    expect(screen.queryByTestId("media-file")).toBeNull();
  });

  test("choosing Parakeet sets Auto-detect; a Whisper model brings the stored language back", async () => {
    bridge.answer("list_installed_models", ["base", "parakeet"]);
    await dependencyStore.refreshModels();
    showScreen();
    await flush();
    const language = () => (screen.getByRole("combobox", { name: "Language spoken in the video" }) as HTMLSelectElement).value;
    const model = screen.getByRole("combobox", { name: "Speech model" });
    expect(language()).toBe("nl");
    fireEvent.change(model, { target: { value: "parakeet" } });
    await flush();
    expect(language()).toBe("und");
    expect(window.localStorage.getItem("transcriptionModel")).toBe("parakeet");
    fireEvent.change(model, { target: { value: "base" } });
    await flush();
    expect(language()).toBe("nl");
    bridge.answer("list_installed_models", ["base", "tiny"]);
    await dependencyStore.refreshModels();
  });

  test("an engine picked before it is installed is offered in the install dialog and chosen once installed", async () => {
    const tool = (name: string, installed: boolean) => ({ name, installed, supported: true, version: null, path: null, variant: installed ? "cpu" : null, update: null });
    const status = (qwen: boolean) => ({ ffmpeg: tool("ffmpeg", true), ffprobe: tool("ffprobe", true), whisper: tool("whisper", true), qwen3asr: tool("qwen3asr", qwen) });
    bridge.answer("check_all_dependencies_detailed", status(false)).answer("check_all_dependencies_fast", status(false));
    await dependencyStore.refreshDetails();
    showScreen();
    await flush();
    const model = screen.getByRole("combobox", { name: "Speech model" }) as HTMLSelectElement;
    fireEvent.change(model, { target: { value: "install:qwen3-asr" } });
    await flush();
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("Install Qwen3-ASR")).toBeTruthy();
    bridge
      .answer("download_qwen3asr", null)
      .answer("check_all_dependencies_detailed", status(true))
      .answer("list_installed_models", ["base", "tiny", "qwen3-asr"]);
    fireEvent.click(dialog.getByRole("button", { name: "Install" }));
    await flush();
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(model.value).toBe("qwen3-asr");
    expect(window.localStorage.getItem("transcriptionModel")).toBe("qwen3-asr");
    bridge.answer("list_installed_models", ["base", "tiny"]);
    await dependencyStore.refreshModels();
  });

  test("a fresh Linux profile: system FFmpeg raises no warning and no engine that cannot be installed is offered or preselected", async () => {
    const tool = (name: string, fields: Record<string, unknown>) => ({ name, installed: true, supported: true, version: "5.1.6", path: null, variant: null, update: null, ...fields });
    const cannot = "This build cannot install it here.";
    const fresh = {
      ffmpeg: tool("ffmpeg", { source: "system", path: "/usr/bin/ffmpeg" }),
      ffprobe: tool("ffprobe", { source: "system", path: "/usr/bin/ffprobe" }),
      whisper: tool("whisper", { installed: false, version: null }),
      qwen3asr: tool("qwen3asr", { installed: false, version: null, not_installable: cannot }),
      parakeet: tool("parakeet", { installed: false, version: null, not_installable: cannot }),
    };
    window.localStorage.setItem("transcriptionModel", "qwen3-asr");
    bridge.answer("check_all_dependencies_detailed", fresh).answer("check_all_dependencies_fast", fresh).answer("list_installed_models", []);
    await dependencyStore.refreshDetails();
    await dependencyStore.refreshModels();
    showScreen();
    await flush();

    expect(screen.queryByText("Required tools missing")).toBeNull();
    expect(screen.getByText("Install whisper.cpp in Settings → Dependencies, then download a Whisper model.")).toBeTruthy();
    const model = screen.getByRole("combobox", { name: "Speech model" }) as HTMLSelectElement;
    expect([...model.options].map((option) => option.textContent)).toEqual(["No models installed"]);
    expect(model.disabled).toBe(true);
    // Whisper's languages, not Qwen3-ASR's Auto-detect: the screen stands on the engine that can be had.
    expect((screen.getByRole("combobox", { name: "Language spoken in the video" }) as HTMLSelectElement).value).toBe("nl");

    const installed = { ffmpeg: tool("ffmpeg", {}), ffprobe: tool("ffprobe", {}), whisper: tool("whisper", { variant: "cpu" }) };
    bridge.answer("check_all_dependencies_detailed", installed).answer("check_all_dependencies_fast", installed).answer("list_installed_models", ["base", "tiny"]);
    await dependencyStore.refreshDetails();
    await dependencyStore.refreshModels();
  });

  test("when the chosen model is no longer installed the choice falls back to base", async () => {
    window.localStorage.setItem("transcriptionModel", "large");
    showScreen();
    await flush();
    expect((screen.getByRole("combobox", { name: "Speech model" }) as HTMLSelectElement).value).toBe("base");
    expect(window.localStorage.getItem("transcriptionModel")).toBe("base");
  });
});
