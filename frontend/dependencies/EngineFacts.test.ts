import { describe, expect, test } from "vitest";
import { SpeechEngineCatalogue } from "./catalogues";
import { engineFacts } from "./EngineFacts";
import type { OsName } from "./platform";

const engine = (id: string) => SpeechEngineCatalogue.find((entry) => entry.id === id)!;
const runsOn = (id: string, os: OsName | null) => Object.fromEntries(engineFacts(engine(id), os))["Runs on"];

describe("what an engine runs on, as this build offers it", () => {
  test.each<[string, OsName | null, string]>([
    ["whisper", "linux", "CPU only"],
    ["whisper", "windows", "CPU, or the graphics card with a CUDA, Vulkan or Metal build"],
    ["whisper", "macos", "CPU, or the graphics card with a CUDA, Vulkan or Metal build"],
    ["whisper", null, "CPU, or the graphics card with a CUDA, Vulkan or Metal build"],
    ["parakeet", "linux", "CPU only"],
    ["qwen3-asr", "windows", "CPU only"],
  ])("%s on %s: %s", (id, os, text) => {
    expect(runsOn(id, os)).toBe(text);
  });
});
