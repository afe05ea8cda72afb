// Brings microphone samples down to 16 kHz by averaging: at 48 kHz every 3 samples become
// one; at 44.1 kHz (a ratio of 2.75625) 2 or 3 in turn, the fraction carried across calls.

export const TARGET_RATE = 16000;

export class Downsampler {
  private readonly ratio: number;
  private sum = 0;
  private count = 0;
  private position = 0;

  constructor(inputRate: number, outputRate: number = TARGET_RATE) {
    this.ratio = inputRate / outputRate;
  }

  /** The samples at the output rate; at a ratio of 1 or less they pass unchanged. */
  push(samples: Float32Array): Float32Array {
    if (this.ratio <= 1) return samples;
    const out: number[] = [];
    for (const sample of samples) {
      this.sum += sample;
      this.count += 1;
      this.position += 1;
      if (this.position >= this.ratio) {
        out.push(this.sum / this.count);
        this.sum = 0;
        this.count = 0;
        this.position -= this.ratio;
      }
    }
    return Float32Array.from(out);
  }
}
