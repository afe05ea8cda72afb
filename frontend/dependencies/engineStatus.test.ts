import { describe, expect, test } from "vitest";
import { SpeechEngineCatalogue, type EngineId } from "./catalogues";
import { DOWNLOAD_MODEL_LINES, INSTALL_ENGINE_LINE, defaultModelFor, engineSetupLines, engineStatuses } from "./engineStatus";
import { engineStateBadge } from "./EngineCard";
import { emptyDependencies, type DependencyInfo, type DependencyMap, type ProgressEntry } from "./store";

function deps(entries: Record<string, Partial<DependencyInfo> | undefined>): DependencyMap {
  const map = { ...emptyDependencies() } as Record<string, DependencyInfo | null>;
  for (const [id, fields] of Object.entries(entries)) {
    if (fields === undefined) continue;
    map[id] = { name: id, installed: true, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
  }
  return map as DependencyMap;
}

const engine = (id: EngineId) => SpeechEngineCatalogue.find((e) => e.id === id)!;

function statusOf(id: EngineId, dependencies: DependencyMap, models: string[] = [], progress: [string, ProgressEntry][] = []) {
  return engineStatuses({ dependencies, models, progress: new Map(progress) }).find((s) => s.engine.id === id)!;
}

describe("engine statuses", () => {
  test.each([
    { name: "no status yet", id: "parakeet", entries: {}, models: [], badge: "Not installed", ready: false, supported: true },
    { name: "unsupported", id: "parakeet", entries: { parakeet: { installed: false, supported: false } }, models: [], badge: "Not available on this system", ready: false, supported: false },
    { name: "Parakeet installed", id: "parakeet", entries: { parakeet: {} }, models: [], badge: "Ready", ready: true, supported: true },
    { name: "Whisper with only the VAD model", id: "whisper", entries: { whisper: {} }, models: ["silero-vad"], badge: "Needs a model", ready: false, supported: true },
    { name: "Whisper with a hand-installed large-v3", id: "whisper", entries: { whisper: {} }, models: ["large-v3"], badge: "Ready", ready: true, supported: true },
    { name: "Whisper with only an engine model", id: "whisper", entries: { whisper: {} }, models: ["parakeet"], badge: "Needs a model", ready: false, supported: true },
  ] as const)("$name", ({ id, entries, models, badge, ready, supported }) => {
    const status = statusOf(id, deps(entries), [...models]);
    expect(status.ready).toBe(ready);
    expect(status.supported).toBe(supported);
    expect(engineStateBadge(status).label).toBe(badge);
  });

  test("progress of the engine's tool: installing while it runs, failed after an error, update only when installed", () => {
    const running = statusOf("qwen3-asr", deps({ qwen3asr: { installed: false, update: "2" } }), [], [["qwen3asr", { dependency: "qwen3asr", status: "extracting", percentage: 90, message: "" }]]);
    expect(running).toMatchObject({ installing: true, failed: false, update: null });
    const failed = statusOf("qwen3-asr", deps({ qwen3asr: { version: "v1", update: "v2" } }), [], [["qwen3asr", { dependency: "qwen3asr", status: "error", percentage: 0, message: "Install failed: x" }]]);
    expect(failed).toMatchObject({ installing: false, failed: true, update: "v2", version: "v1" });
  });
});

describe("setup notice", () => {
  test.each([
    { name: "nothing installed", entries: {}, models: [], lines: [INSTALL_ENGINE_LINE] },
    { name: "Whisper with only the VAD model", entries: { whisper: {} }, models: ["silero-vad"], lines: [...DOWNLOAD_MODEL_LINES] },
    { name: "Whisper and a model", entries: { whisper: {} }, models: ["tiny"], lines: null },
    { name: "Parakeet ready while Whisper has no model", entries: { whisper: {}, parakeet: {} }, models: ["parakeet"], lines: null },
  ])("$name", ({ entries, models, lines }) => {
    const dependencies = deps(entries);
    const statuses = engineStatuses({ dependencies, models, progress: new Map() });
    expect(engineSetupLines(statuses, dependencies.whisper?.installed === true, models)).toEqual(lines);
  });
});

describe("the model Use by default stores", () => {
  test.each([
    { id: "whisper", installed: ["qwen3-asr", "base"], model: "base" },
    { id: "whisper", installed: ["qwen3-asr", "small", "tiny"], model: "tiny" },
    { id: "whisper", installed: ["large-v3"], model: "large" },
    { id: "whisper", installed: ["parakeet", "silero-vad"], model: "base" },
    { id: "parakeet", installed: ["base"], model: "parakeet" },
    { id: "qwen3-asr", installed: [], model: "qwen3-asr" },
  ] as const)("$id with $installed gives $model", ({ id, installed, model }) => {
    expect(defaultModelFor(engine(id), installed)).toBe(model);
  });
});
