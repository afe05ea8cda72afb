// Samples as the back end reads a phrase: 16-bit little-endian PCM, two lower-case
// hexadecimal digits a byte.

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, "0"));

/** One sample (clamped to −1 … 1) as a signed 16-bit value, truncated toward zero. */
export function pcm16Sample(sample: number): number {
  const clamped = Math.max(-1, Math.min(1, sample));
  return Math.trunc(clamped < 0 ? clamped * 32768 : clamped * 32767);
}

export function pcm16Hex(samples: Float32Array): string {
  const parts = new Array<string>(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const value = pcm16Sample(samples[i] ?? 0) & 0xffff;
    parts[2 * i] = HEX[value & 0xff] as string;
    parts[2 * i + 1] = HEX[value >> 8] as string;
  }
  return parts.join("");
}
