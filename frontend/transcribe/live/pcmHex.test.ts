import { describe, expect, it } from "vitest";
import { pcm16Hex, pcm16Sample } from "./pcmHex";

describe("PCM-16 hex", () => {
  it.each([
    [-1, "0080"],
    [1, "ff7f"],
    [0, "0000"],
    [0.5, "ff3f"],
    [-0.5, "00c0"],
    [2, "ff7f"],
    [-7, "0080"],
    [-0.00002, "0000"],
  ])("writes %d as %s, little-endian", (sample, hex) => {
    expect(pcm16Hex(Float32Array.from([sample]))).toBe(hex);
  });

  it.each([
    [0.5, 16383],
    [-0.5, -16384],
    [1.5, 32767],
    [-1.5, -32768],
    [0.00002, 0],
  ])("truncates %d toward zero to %d", (sample, value) => {
    expect(pcm16Sample(sample)).toBe(value);
  });

  it("joins the samples in order, two lower-case digits a byte", () => {
    expect(pcm16Hex(Float32Array.from([0.5, -1, 1]))).toBe("ff3f0080ff7f");
  });
});
