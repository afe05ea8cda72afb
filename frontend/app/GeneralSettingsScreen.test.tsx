import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { dependencyStore, type DependencyInfo } from "../dependencies/store";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { installFeatures, resetFeatures } from "../shell/featureRegistry";
import { GeneralSettingsScreen } from "../shell/settings/GeneralSettingsScreen";
import { transcriptionQueue } from "../transcribe/transcriptionQueue";
import { FEATURES } from "./features";

let host: MockBridge;

function whisper(variant: string | null): DependencyInfo {
  return { name: "whisper", installed: true, supported: true, version: "1.7", path: "/b/whisper", variant, update: null, source: null, not_installable: null };
}

/** Puts the installed models and Whisper build in the page's store, then opens the screen. */
async function open({ models, variant = "cpu" }: { models: string[]; variant?: string | null }) {
  host.answer("list_installed_models", models);
  host.answer("check_all_dependencies_detailed", { whisper: whisper(variant) });
  await dependencyStore.refresh();
  render(
    <MemoryRouter>
      <GeneralSettingsScreen />
    </MemoryRouter>,
  );
  await act(async () => settle());
}

const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const toggle = (label: string) => screen.getByRole("switch", { name: label });

beforeEach(() => {
  host = new MockBridge().install();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  installFeatures(FEATURES);
});
afterEach(() => {
  host.uninstall();
  resetFeatures();
  document.documentElement.classList.remove("dark");
});

describe("default model", () => {
  test.each([
    { name: "no base installed: tiny replaces medium and is saved", models: ["tiny", "small"], stored: "medium", chosen: "tiny" },
    { name: "an installed choice is kept", models: ["tiny", "small"], stored: "small", chosen: "small" },
    { name: "a hand-installed large-v3 keeps large", models: ["large-v3"], stored: "large", chosen: "large" },
    { name: "an engine model is offered after the Whisper models", models: ["parakeet", "base"], stored: "parakeet", chosen: "parakeet" },
  ])("$name", async ({ models, stored, chosen }) => {
    window.localStorage.setItem("transcriptionModel", stored);
    await open({ models });
    expect(select("Default model").value).toBe(chosen);
    expect(window.localStorage.getItem("transcriptionModel")).toBe(chosen);
  });

  test("options read label (speed); large-v3 is offered as the catalogue's Large (v3)", async () => {
    await open({ models: ["parakeet", "large-v3", "base", "silero-vad"] });
    expect([...select("Default model").options].map((o) => o.textContent)).toEqual(["Base (Fast)", "Large (v3) (Slowest)", "Parakeet 0.6B v3 (Fast (CPU only))"]);
  });

  test("with no model installed the select is disabled with its placeholder and the stored choice is left alone", async () => {
    window.localStorage.setItem("transcriptionModel", "medium");
    await open({ models: ["silero-vad"] });
    expect(select("Default model").disabled).toBe(true);
    expect(screen.getByText("No transcription models installed")).toBeTruthy();
    expect(screen.getByText("Install a model in Speech Engines settings.")).toBeTruthy();
    expect(window.localStorage.getItem("transcriptionModel")).toBe("medium");
  });
});

describe("videos transcribed at once", () => {
  test("with a GPU build the select shows 1 and is disabled, and the stored 3 is left untouched", async () => {
    window.localStorage.setItem("parallelTranscriptions", "3");
    await open({ models: ["base"], variant: "cuda" });
    expect(select("Videos transcribed at once").value).toBe("1");
    expect(select("Videos transcribed at once").disabled).toBe(true);
    expect(screen.getByText(/Your Whisper build runs on the GPU/)).toBeTruthy();
    expect(window.localStorage.getItem("parallelTranscriptions")).toBe("3");
  });

  test("choosing a number stores it and lets the queue start waiting jobs at once", async () => {
    const refill = vi.spyOn(transcriptionQueue, "refill");
    await open({ models: ["base"], variant: "cpu" });
    fireEvent.change(select("Videos transcribed at once"), { target: { value: "2" } });
    expect(window.localStorage.getItem("parallelTranscriptions")).toBe("2");
    expect(refill).toHaveBeenCalledTimes(1);
  });
});

describe("subtitle layout and theme", () => {
  test("opening the screen writes the normalised layout object even when nothing changes", async () => {
    window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ maxCharsPerLine: 3, maxLinesPerSubtitle: 1 }));
    await open({ models: ["base", "silero-vad"] });
    expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!)).toEqual({
      maxCharsPerLine: 42,
      maxLinesPerSubtitle: 1,
      splitLongSubtitles: false,
      optimizeWhisperTimestamps: true,
      useVad: false,
      postProcessSubtitles: true,
      reduceHallucinations: false,
    });
    fireEvent.change(select("Line length"), { target: { value: "52" } });
    fireEvent.click(toggle("Split long subtitles"));
    expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!)).toMatchObject({ maxCharsPerLine: 52, splitLongSubtitles: true });
  });

  test("without the Silero VAD model, VAD is switched off, saved, disabled and points to the model page", async () => {
    window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ useVad: true }));
    await open({ models: ["base"] });
    expect(toggle("Voice Activity Detection (VAD)").getAttribute("aria-checked")).toBe("false");
    expect((toggle("Voice Activity Detection (VAD)") as HTMLButtonElement).disabled).toBe(true);
    expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!).useVad).toBe(false);
    expect(screen.getByRole("link", { name: "install it in Speech Engines" }).getAttribute("href")).toBe("/settings/transcription");
  });

  test("with the VAD model installed a stored VAD choice stays on", async () => {
    window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ useVad: true }));
    await open({ models: ["base", "silero-vad"] });
    expect(toggle("Voice Activity Detection (VAD)").getAttribute("aria-checked")).toBe("true");
  });

  test("dark mode is applied to the page and stored when switched", async () => {
    window.localStorage.setItem("darkMode", "false");
    await open({ models: ["base"] });
    fireEvent.click(toggle("Dark mode"));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(window.localStorage.getItem("darkMode")).toBe("true");
  });

  test("the language select offers the Whisper languages and saves the choice", async () => {
    await open({ models: ["base"] });
    expect(window.localStorage.getItem("transcriptionLanguage")).toBe("en");
    expect(select("Default language").options).toHaveLength(100);
    fireEvent.change(select("Default language"), { target: { value: "nl" } });
    expect(window.localStorage.getItem("transcriptionLanguage")).toBe("nl");
    expect(screen.getByText("Settings saved automatically")).toBeTruthy();
  });
});

test("the features' sections come in the composition's order, before Appearance", async () => {
  await open({ models: ["base"] });
  expect(screen.getAllByRole("heading", { level: 2 }).map((heading) => heading.textContent)).toEqual([
    "Default transcription settings",
    "Subtitle layout",
    "Appearance",
  ]);
});
