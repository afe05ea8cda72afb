import { describe, expect, test } from "vitest";
import { SpeechEngineCatalogue, engineForModel } from "../dependencies/catalogues";
import { emptyDependencies, type DependencyInfo, type DependencyMap } from "../dependencies/store";
import type { JobQueueSnapshot } from "../shell/jobQueue";
import {
  enqueueablePaths,
  fileChip,
  fileState,
  installOptionEngine,
  languageForEngine,
  languageOptions,
  languageTooltip,
  mainButton,
  modelOptions,
  noEngineText,
  NOT_INSTALLED_TOOLTIP,
  NOT_INSTALLED_WHISPER_TOOLTIP,
  reachableModel,
  runningProgress,
  screenNotices,
} from "./transcribeScreenModel";

const whisper = engineForModel("base");
const parakeet = engineForModel("parakeet");
const qwen = engineForModel("qwen3-asr");

function info(name: string, installed: boolean, supported = true, notInstallable: string | null = null): DependencyInfo {
  return { name, installed, supported, version: null, path: null, variant: null, update: null, source: null, not_installable: notInstallable };
}

const CANNOT = "This build cannot install it here.";

function dependencies(entries: Record<string, DependencyInfo>): DependencyMap {
  return { ...emptyDependencies(), ...entries };
}

describe("language", () => {
  test("Whisper lists its languages by name without automatic detection; the others lead with Auto-detect", () => {
    const forWhisper = languageOptions(whisper);
    expect(forWhisper).toHaveLength(100);
    expect(forWhisper.some((option) => option.value === "und")).toBe(false);
    expect(languageOptions(parakeet)[0]).toEqual({ value: "und", label: "Auto-detect" });
  });

  test.each([
    { name: "choosing Parakeet sets und", engine: parakeet, current: "nl", stored: "nl", expected: "und" },
    { name: "back on Whisper the stored language returns", engine: whisper, current: "und", stored: "nl", expected: "nl" },
    { name: "a known language stays on Whisper", engine: whisper, current: "de", stored: "nl", expected: "de" },
    { name: "Qwen3-ASR sets und too", engine: qwen, current: "zh", stored: "zh", expected: "und" },
  ])("$name", ({ engine, current, stored, expected }) => {
    expect(languageForEngine(engine, current, stored)).toBe(expected);
  });

  test("the tooltip names the engine that detects the language", () => {
    expect(languageTooltip(whisper)).toBeUndefined();
    expect(languageTooltip(parakeet)).toBe(
      "Parakeet detects the language itself. This only names the subtitle file, so leave it on Auto-detect unless you are sure.",
    );
  });
});

describe("models", () => {
  test("installed models first, then an install entry per supported engine not installed, with its size", () => {
    const options = modelOptions(["base", "tiny", "parakeet"], dependencies({ parakeet: info("parakeet", true), qwen3asr: info("qwen3asr", false) }));
    expect(options).toEqual([
      { value: "tiny", label: "Tiny" },
      { value: "base", label: "Base" },
      { value: "parakeet", label: "Parakeet 0.6B v3" },
      { value: "install:qwen3-asr", label: "Qwen3-ASR — install (921.6 MB)…" },
    ]);
  });

  test("an engine the system cannot run is not offered; one without a status is", () => {
    const options = modelOptions([], dependencies({ qwen3asr: info("qwen3asr", false, false) }));
    expect(options.map((option) => option.value)).toEqual(["install:parakeet"]);
  });

  test("an engine this build cannot install here is never offered as an install; installed, it is a model", () => {
    const cannot = dependencies({ qwen3asr: info("qwen3asr", false, true, CANNOT), parakeet: info("parakeet", false, true, CANNOT) });
    expect(modelOptions([], cannot)).toEqual([]);
    const placedByHand = dependencies({ parakeet: info("parakeet", true, true, CANNOT), qwen3asr: info("qwen3asr", false, true, CANNOT) });
    expect(modelOptions(["parakeet"], placedByHand).map((option) => option.value)).toEqual(["parakeet"]);
  });

  test.each([
    { name: "an installed model stays", model: "qwen3-asr", installed: ["qwen3-asr"], qwen: info("qwen3asr", true, true, CANNOT), shown: "qwen3-asr" },
    { name: "a Whisper model not yet downloaded stays", model: "small", installed: [], qwen: info("qwen3asr", false), shown: "small" },
    { name: "an engine that can be installed stays", model: "qwen3-asr", installed: [], qwen: info("qwen3asr", false), shown: "qwen3-asr" },
    { name: "an engine neither installed nor installable falls back to base", model: "qwen3-asr", installed: [], qwen: info("qwen3asr", false, true, CANNOT), shown: "base" },
    { name: "one the system cannot run falls back too", model: "qwen3-asr", installed: [], qwen: info("qwen3asr", false, false), shown: "base" },
  ])("the screen's model: $name", ({ model, installed, qwen, shown }) => {
    expect(reachableModel(model, installed, dependencies({ qwen3asr: qwen }))).toBe(shown);
  });

  test.each([
    { value: "install:parakeet", engine: "parakeet" },
    { value: "install:nothing", engine: null },
    { value: "base", engine: null },
  ])("install option $value stands for $engine", ({ value, engine }) => {
    expect(installOptionEngine(value)?.id ?? null).toBe(engine);
  });
});

describe("main button", () => {
  test.each([
    { name: "idle with files", args: { enqueueable: 3, busy: false, modelInstalled: true, toolsMissing: false }, button: { label: "Transcribe (3)", tooltip: undefined, disabled: false } },
    {
      name: "busy",
      args: { enqueueable: 1, busy: true, modelInstalled: true, toolsMissing: false },
      button: { label: "Add to queue (1)", tooltip: "Adds the checked files to the end of the queue", disabled: false },
    },
    { name: "nothing to add", args: { enqueueable: 0, busy: true, modelInstalled: true, toolsMissing: false }, button: { label: "Add to queue (0)", tooltip: "Adds the checked files to the end of the queue", disabled: true } },
    { name: "model missing", args: { enqueueable: 2, busy: false, modelInstalled: false, toolsMissing: false }, button: { label: "Transcribe (2)", tooltip: NOT_INSTALLED_TOOLTIP, disabled: true } },
    { name: "tools missing", args: { enqueueable: 2, busy: false, modelInstalled: true, toolsMissing: true }, button: { label: "Transcribe (2)", tooltip: undefined, disabled: true } },
    {
      name: "model missing where Qwen3-ASR cannot be installed",
      args: { enqueueable: 2, busy: false, modelInstalled: false, toolsMissing: false, qwenInstallable: false },
      button: { label: "Transcribe (2)", tooltip: NOT_INSTALLED_WHISPER_TOOLTIP, disabled: true },
    },
  ])("$name", ({ args, button }) => {
    expect(mainButton(args)).toEqual(button);
  });

  test("only checked, ready files not already waiting or running can be queued", () => {
    const file = (path: string, status = "ready") => ({ info: { path }, status });
    const files = [file("/a"), file("/b"), file("/c", "scanning"), file("/d"), file("/e"), file("/f", "error")];
    const checked = new Set(["/a", "/b", "/c", "/d", "/f"]);
    expect(enqueueablePaths(checked, files, { queued: ["/b"], running: ["/d"] })).toEqual(["/a"]);
  });
});

describe("a file's row", () => {
  const snapshot: JobQueueSnapshot<string> = {
    queued: ["/q1", "/q2"],
    running: ["/r"],
    results: new Map([
      ["/ok", { ok: true as const, output: "/ok.srt" }],
      ["/bad", { ok: false as const, error: "Whisper not found. Please download Whisper from Settings first." }],
    ]),
    batch: null,
  };
  test.each([
    { path: "/r", chip: "Transcribing…" },
    { path: "/q2", chip: "Queued · 2" },
    { path: "/ok", chip: "Done" },
    { path: "/bad", chip: "Failed" },
    { path: "/other", chip: null },
  ])("$path shows $chip", ({ path, chip }) => {
    expect(fileChip(fileState(path, snapshot))).toBe(chip);
  });

  test.each([
    { entry: undefined, label: "Starting…", indeterminate: true },
    { entry: { status: "starting", progress: 0 }, label: "Starting…", indeterminate: true },
    { entry: { status: "extracting_audio", progress: 30 }, label: "Step 1 of 2 — extracting the audio", indeterminate: false },
    { entry: { status: "waiting", progress: 0 }, label: "Step 2 of 2 — waiting for another transcription to finish", indeterminate: true },
    { entry: { status: "transcribing", progress: 60 }, label: "Step 2 of 2 — Qwen3-ASR is listening", indeterminate: false },
  ])("progress $entry.status reads $label", ({ entry, label, indeterminate }) => {
    expect(runningProgress(entry, qwen)).toMatchObject({ label, indeterminate });
  });
});

describe("notices", () => {
  const base = { missingTools: [] as string[], engine: whisper, whisperInstalled: true, installedModels: ["base"], language: "en" };
  test.each([
    { name: "all set", change: {}, kinds: [] },
    { name: "tools missing", change: { missingTools: ["FFmpeg", "FFprobe"] }, kinds: ["tools"] },
    { name: "Whisper chosen but whisper.cpp missing", change: { whisperInstalled: false, installedModels: [] }, kinds: ["no-engine"] },
    { name: "whisper.cpp without any model", change: { installedModels: [] }, kinds: ["no-model"] },
    { name: "an engine model counts as a model", change: { installedModels: ["qwen3-asr"] }, kinds: [] },
    { name: "Parakeet with Japanese", change: { engine: parakeet, installedModels: ["parakeet"], language: "ja" }, kinds: ["language"] },
    { name: "Parakeet with a regional English tag", change: { engine: parakeet, installedModels: ["parakeet"], language: "en-GB" }, kinds: [] },
  ])("$name", ({ change, kinds }) => {
    expect(screenNotices({ ...base, ...change }).map((notice) => notice.kind)).toEqual(kinds);
  });

  test.each([
    { installable: { whisper: true, qwen: true }, text: "Install whisper.cpp or Qwen3-ASR in Settings → Dependencies." },
    { installable: { whisper: true, qwen: false }, text: "Install whisper.cpp in Settings → Dependencies, then download a Whisper model." },
    { installable: { whisper: false, qwen: true }, text: "Install Qwen3-ASR in Settings → Dependencies." },
    { installable: { whisper: false, qwen: false }, text: "This build cannot install a speech engine here; Settings → Speech Engines says why." },
  ])("without an engine the notice names only what can be installed: $installable", ({ installable, text }) => {
    expect(noEngineText(installable)).toBe(text);
    const notices = screenNotices({ ...base, whisperInstalled: false, installedModels: [], installable });
    expect(notices).toEqual([{ kind: "no-engine", text }]);
  });

  test("the texts name what is missing and the language the engine lacks", () => {
    const notices = screenNotices({ ...base, missingTools: ["FFmpeg", "FFprobe"], engine: parakeet, language: "ja" });
    expect(notices.map((notice) => notice.text)).toEqual([
      "FFmpeg and FFprobe are needed to read videos and pull out their audio.",
      "Parakeet does not recognise Japanese: it would write the speech as nonsense in another language, with no error. Use a Whisper model for Japanese.",
    ]);
  });
});

test("every engine of the catalogue has a title the progress line can name", () => {
  for (const engine of SpeechEngineCatalogue) expect(runningProgress({ status: "transcribing", progress: 0 }, engine).label).toContain(engine.title);
});
