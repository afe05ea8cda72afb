import { describe, expect, it } from "vitest";
import { Downsampler } from "./downsampler";

const ramp = (length: number) => Float32Array.from({ length }, (_, i) => i);

describe("Downsampler", () => {
  it("averages blocks of 3 at 48 kHz", () => {
    expect([...new Downsampler(48000).push(Float32Array.from([1, 2, 3, 4, 5, 6, 7]))]).toEqual([2, 5]);
  });

  it("passes 16 kHz and lower rates unchanged", () => {
    const samples = ramp(10);
    expect(new Downsampler(16000).push(samples)).toBe(samples);
    expect(new Downsampler(8000).push(samples)).toBe(samples);
  });

  it("alternates blocks of 2 and 3 at 44.1 kHz, carrying the fraction across calls of odd sizes", () => {
    const whole = new Downsampler(44100).push(ramp(1000));
    const pieces = new Downsampler(44100);
    const input = ramp(1000);
    const out: number[] = [];
    for (let at = 0, size = 1; at < input.length; at += size, size = (size % 13) + 2) {
      out.push(...pieces.push(input.slice(at, at + size)));
    }
    expect(out).toEqual([...whole]);
    // Block sizes from the averages of a ramp: mean of i..i+n-1 is i + (n - 1) / 2.
    const sizes: number[] = [];
    let start = 0;
    for (const mean of whole) {
      const size = Math.round(2 * (mean - start) + 1);
      sizes.push(size);
      start += size;
    }
    expect(new Set(sizes)).toEqual(new Set([2, 3]));
    expect(whole.length).toBe(Math.floor(1000 / 2.75625));
    expect(sizes.slice(0, 5)).toEqual([3, 3, 3, 3, 2]);
  });
});
