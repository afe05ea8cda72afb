import { describe, expect, it } from "vitest";
import { liveModelWarning, recommendLiveModel } from "./liveModels";

describe("recommendLiveModel", () => {
  it.each([
    {
      name: "the GPU suits Medium",
      gpu: true, threads: 4, installed: ["tiny", "base", "small", "medium", "large"],
      expected: { ideal: "medium", use: "medium", missingIdeal: false, reason: "Whisper runs on your graphics card, so Medium is accurate and still answers within a second or two of each pause." },
    },
    {
      name: "8 threads suit Small",
      gpu: false, threads: 8, installed: ["base", "small", "medium"],
      expected: { ideal: "small", use: "small", missingIdeal: false, reason: "Whisper runs on your processor (8 threads), so Small is the most accurate model that keeps up with speech on a processor like this." },
    },
    {
      name: "4 threads suit Base",
      gpu: false, threads: 4, installed: ["base"],
      expected: { ideal: "base", use: "base", missingIdeal: false, reason: "Whisper runs on your processor (4 threads), so Base keeps up with speech on a processor like this; larger models would fall behind." },
    },
    {
      name: "tiny and large on 4 threads use tiny and miss base",
      gpu: false, threads: 4, installed: ["tiny", "large"],
      expected: { ideal: "base", use: "tiny", missingIdeal: true, reason: "Whisper runs on your processor (4 threads), so Base keeps up with speech on a processor like this; larger models would fall behind." },
    },
    {
      name: "only larger models installed: the smallest of them",
      gpu: false, threads: 2, installed: ["large-v3", "medium", "silero-vad", "parakeet"],
      expected: { ideal: "base", use: "medium", missingIdeal: true },
    },
    { name: "nothing installed", gpu: true, threads: 16, installed: [], expected: { ideal: "medium", use: null, missingIdeal: true } },
  ])("$name", ({ gpu, threads, installed, expected }) => {
    expect(recommendLiveModel(gpu, threads, installed)).toMatchObject(expected);
  });
});

describe("liveModelWarning", () => {
  it.each([
    ["large", true, "Large (v3) is loaded again for every phrase, so the text would trail far behind you. Choose Medium or smaller for live use."],
    ["large", false, "Large (v3) is loaded again for every phrase, so the text would trail far behind you. Choose Small or smaller for live use."],
    ["large-v3", false, "Large (v3) is loaded again for every phrase, so the text would trail far behind you. Choose Small or smaller for live use."],
    ["medium", false, "Medium is too slow on a processor to keep up with speech. Choose Small or smaller for live use."],
    ["medium", true, null],
    ["small", false, null],
    ["whisper-9000", false, null],
  ])("%s on the GPU %s", (model, gpu, warning) => {
    expect(liveModelWarning(model, gpu)).toBe(warning);
  });
});
