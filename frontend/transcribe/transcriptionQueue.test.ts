import { describe, expect, test } from "vitest";
import { transcriptionLimit } from "./transcriptionQueue";

describe("videos transcribed at once", () => {
  test.each([
    { model: "base", variant: "cuda", stored: 3, limit: 1 },
    { model: "base", variant: "vulkan", stored: 2, limit: 1 },
    { model: "large", variant: "metal", stored: 4, limit: 1 },
    { model: "base", variant: "cpu", stored: 3, limit: 3 },
    { model: "base", variant: null, stored: 2, limit: 2 },
    { model: "parakeet", variant: "cuda", stored: 3, limit: 3 },
  ])("$model on a $variant build with $stored stored runs $limit", ({ model, variant, stored, limit }) => {
    expect(transcriptionLimit(model, variant, stored)).toBe(limit);
  });
});
