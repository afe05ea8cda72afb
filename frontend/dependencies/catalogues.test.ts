import { describe, expect, test } from "vitest";
import {
  DEPENDENCY_IDS,
  MODEL_TABLE_ROWS,
  SpeechEngineCatalogue,
  ToolCatalogue,
  engineForModel,
  engineLanguageWarning,
  findToolEntry,
  hasModel,
  hasVadModel,
  isDependencyId,
  isEngineModel,
  modelLabel,
  pickModel,
  usableModels,
} from "./catalogues";
import { WhisperLanguageOptions, isWhisperLanguage } from "../transcribe/whisperLanguages";

const parakeet = SpeechEngineCatalogue.find((engine) => engine.id === "parakeet")!;
const qwen = SpeechEngineCatalogue.find((engine) => engine.id === "qwen3-asr")!;

describe("tool catalogue", () => {
  test("every card names a dependency id; ffprobe has no card of its own but comes with FFmpeg", () => {
    for (const entry of ToolCatalogue) expect(isDependencyId(entry.id)).toBe(true);
    expect(findToolEntry("ffprobe")).toBeUndefined();
    expect(findToolEntry("ffmpeg")?.includes).toEqual([{ id: "ffprobe", title: "FFprobe" }]);
    expect(ToolCatalogue.map((entry) => entry.id)).toEqual(DEPENDENCY_IDS.filter((id) => id !== "ffprobe"));
    expect(isDependencyId("dubbing")).toBe(false);
  });
});

describe("engines and models", () => {
  test.each([
    { model: "parakeet", engine: "parakeet" },
    { model: "qwen3-asr", engine: "qwen3-asr" },
    { model: "large", engine: "whisper" },
    { model: "anything", engine: "whisper" },
  ])("model $model runs on $engine", ({ model, engine }) => {
    expect(engineForModel(model).id).toBe(engine);
  });

  test.each([
    { engine: parakeet, language: "tr", warns: true },
    { engine: parakeet, language: "pt-BR", warns: false },
    { engine: parakeet, language: "DE_at", warns: false },
    { engine: parakeet, language: "und", warns: false },
    { engine: parakeet, language: "", warns: false },
    { engine: qwen, language: "tr", warns: false },
  ])("$engine.title with $language warns: $warns", ({ engine, language, warns }) => {
    expect(engineLanguageWarning(engine, language) !== null).toBe(warns);
  });

  test("the warning names the engine and the language", () => {
    expect(engineLanguageWarning(parakeet, "tr")).toBe(
      "Parakeet does not recognise Turkish: it would write the speech as nonsense in another language, with no error. Use a Whisper model for Turkish.",
    );
  });

  test.each([
    { id: "large-v3", label: "Large (v3)" },
    { id: "base", label: "Base" },
    { id: "parakeet", label: "Parakeet 0.6B v3" },
    { id: "custom-ggml", label: "custom-ggml" },
  ])("modelLabel($id) is $label", ({ id, label }) => {
    expect(modelLabel(id)).toBe(label);
  });

  test.each([
    { name: "a hand-installed large-v3 is the catalogue's large", installed: ["large-v3"], current: null, usable: ["large"], pick: "large" },
    { name: "the current model is kept when usable", installed: ["tiny", "small"], current: "small", usable: ["tiny", "small"], pick: "small" },
    { name: "no base: tiny is chosen", installed: ["tiny", "small", "qwen3-asr"], current: "medium", usable: ["tiny", "small", "qwen3-asr"], pick: "tiny" },
    { name: "base is preferred", installed: ["small", "base"], current: "medium", usable: ["base", "small"], pick: "base" },
    { name: "engines only: the first", installed: ["parakeet", "qwen3-asr"], current: null, usable: ["qwen3-asr", "parakeet"], pick: "qwen3-asr" },
    { name: "the VAD model is no transcription model", installed: ["silero-vad"], current: "base", usable: [], pick: null },
    { name: "nothing installed", installed: [], current: "base", usable: [], pick: null },
    { name: "an engine id is not matched with -v3", installed: ["parakeet-v3"], current: null, usable: [], pick: null },
  ])("$name", ({ installed, current, usable, pick }) => {
    expect(usableModels(installed).map((model) => model.id)).toEqual(usable);
    expect(pickModel(installed, current)).toBe(pick);
  });

  test("model helpers", () => {
    expect(hasModel(["large-v3"], "large")).toBe(true);
    expect(hasVadModel(["silero-vad"])).toBe(true);
    expect(hasVadModel(["base"])).toBe(false);
    expect(isEngineModel("parakeet")).toBe(true);
    expect(isEngineModel("large")).toBe(false);
    expect(MODEL_TABLE_ROWS.map((row) => row.id)).toEqual(["tiny", "base", "small", "medium", "large", "silero-vad"]);
  });
});

describe("Whisper languages", () => {
  test("100 options sorted by English name, without automatic detection", () => {
    expect(WhisperLanguageOptions).toHaveLength(100);
    const labels = WhisperLanguageOptions.map((option) => option.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b)));
    expect(WhisperLanguageOptions.find((option) => option.value === "jw")?.label).toBe("Javanese");
    expect(isWhisperLanguage("auto")).toBe(false);
    expect(isWhisperLanguage("und")).toBe(false);
    expect(isWhisperLanguage("yue")).toBe(true);
  });
});
