// Cuts 16 kHz microphone sound into spoken phrases at pauses. Sound is looked at in frames
// of 20 ms; a frame is loud when its root-mean-square level passes 3.5 times the room's
// noise floor (kept between 0.012 and 0.1). The noise floor follows the room only while
// nobody speaks. A phrase keeps up to 300 ms of the quiet before it and 200 ms after its
// last loud frame; one that grows too long is cut at its quietest moment.

export interface SegmenterOptions {
  /** Quiet after speech that ends a phrase. */
  silenceMs: number;
  /** From this phrase length on, `softSilenceMs` of quiet ends the phrase. */
  softLimitMs: number;
  softSilenceMs: number;
  /** A phrase this long is cut at its quietest point. */
  maxUtteranceMs: number;
  /** A phrase with less loud sound than this is dropped. */
  minSpeechMs: number;
  /** Quiet kept before the start of speech. */
  preRollMs: number;
}

export const DEFAULT_SEGMENTER_OPTIONS: Readonly<SegmenterOptions> = {
  silenceMs: 700,
  softLimitMs: 7000,
  softSilenceMs: 240,
  maxUtteranceMs: 12000,
  minSpeechMs: 300,
  preRollMs: 300,
};

export const FRAME_MS = 20;
export const FRAME_SAMPLES = 320;
const INITIAL_NOISE_FLOOR = 0.004;
const THRESHOLD_FACTOR = 3.5;
const MIN_THRESHOLD = 0.012;
const MAX_THRESHOLD = 0.1;
const TAIL_FRAMES = 10;
const CUT_SEARCH_FRAMES = 150;

/** A finished phrase: where it starts in the segmenter's stream, and its samples. */
export interface Phrase {
  startSample: number;
  samples: Float32Array;
}

interface Frame {
  samples: Float32Array;
  loud: boolean;
  level: number;
}

function rms(samples: Float32Array): number {
  let sum = 0;
  for (const sample of samples) sum += sample * sample;
  return samples.length === 0 ? 0 : Math.sqrt(sum / samples.length);
}

function joinSamples(frames: readonly Frame[]): Float32Array {
  const joined = new Float32Array(frames.reduce((total, frame) => total + frame.samples.length, 0));
  let at = 0;
  for (const frame of frames) {
    joined.set(frame.samples, at);
    at += frame.samples.length;
  }
  return joined;
}

function trailingQuiet(frames: readonly Frame[]): number {
  let count = 0;
  while (count < frames.length && !frames[frames.length - 1 - count]?.loud) count++;
  return count;
}

export class PhraseSegmenter {
  private readonly options: SegmenterOptions;
  private readonly preRollFrames: number;
  private carry = new Float32Array(0);
  private consumed = 0;
  private noiseFloor = INITIAL_NOISE_FLOOR;
  private preRoll: Frame[] = [];
  private active: Frame[] | null = null;
  private activeStart = 0;
  private quietRun = 0;
  private loudFrames = 0;
  private meter = 0;

  constructor(options: Partial<SegmenterOptions> = {}) {
    this.options = { ...DEFAULT_SEGMENTER_OPTIONS, ...options };
    this.preRollFrames = Math.ceil(this.options.preRollMs / FRAME_MS);
  }

  /** The input level for the meter, 0 … 1. */
  get level(): number {
    return this.meter;
  }

  /** Samples taken so far, those not yet filling a frame included. */
  get totalSamples(): number {
    return this.consumed + this.carry.length;
  }

  /** The level a frame must pass to count as loud. */
  get threshold(): number {
    return Math.min(MAX_THRESHOLD, Math.max(MIN_THRESHOLD, this.noiseFloor * THRESHOLD_FACTOR));
  }

  /** Takes 16 kHz samples; answers the phrases they finished. */
  push(samples: Float32Array): Phrase[] {
    const input = new Float32Array(this.carry.length + samples.length);
    input.set(this.carry);
    input.set(samples, this.carry.length);
    const finished: Phrase[] = [];
    let at = 0;
    for (; at + FRAME_SAMPLES <= input.length; at += FRAME_SAMPLES) {
      const phrase = this.consume(input.slice(at, at + FRAME_SAMPLES));
      if (phrase) finished.push(phrase);
    }
    this.carry = input.slice(at);
    return finished;
  }

  /** Finishes the phrase being collected, the samples short of a frame included. */
  flush(): Phrase | null {
    if (this.carry.length > 0 && this.active) {
      this.active.push({ samples: this.carry, loud: false, level: 0 });
      this.quietRun += 1;
    }
    this.consumed += this.carry.length;
    this.carry = new Float32Array(0);
    return this.active ? this.finishActive() : null;
  }

  private consume(samples: Float32Array): Phrase | null {
    const level = rms(samples);
    this.meter = Math.min(1, level * 6);
    const frame: Frame = { samples, loud: level > this.threshold, level };
    const firstSample = this.consumed;
    this.consumed += FRAME_SAMPLES;

    if (!this.active) {
      if (!frame.loud) {
        this.noiseFloor = this.noiseFloor * 0.95 + level * 0.05;
        this.preRoll.push(frame);
        if (this.preRoll.length > this.preRollFrames) this.preRoll.shift();
        return null;
      }
      this.active = [...this.preRoll, frame];
      this.activeStart = firstSample - FRAME_SAMPLES * this.preRoll.length;
      this.preRoll = [];
      this.quietRun = 0;
      this.loudFrames = 1;
      return null;
    }

    this.active.push(frame);
    if (frame.loud) {
      this.quietRun = 0;
      this.loudFrames += 1;
    } else {
      this.quietRun += 1;
    }
    const lengthMs = this.active.length * FRAME_MS;
    const quietMs = this.quietRun * FRAME_MS;
    if (quietMs >= this.options.silenceMs) return this.finishActive();
    if (lengthMs >= this.options.softLimitMs && quietMs >= this.options.softSilenceMs) return this.finishActive();
    if (lengthMs >= this.options.maxUtteranceMs) return this.cutAtQuietest();
    return null;
  }

  private finishActive(): Phrase | null {
    const frames = this.active ?? [];
    const loudFrames = this.loudFrames;
    const start = this.activeStart;
    this.active = null;
    this.quietRun = 0;
    this.loudFrames = 0;
    return this.phraseOf(frames, loudFrames, start);
  }

  /** The frames up to the last loud one and at most 10 after it; none with too little speech. */
  private phraseOf(frames: readonly Frame[], loudFrames: number, startSample: number): Phrase | null {
    const quiet = trailingQuiet(frames);
    const kept = frames.slice(0, frames.length - quiet + Math.min(quiet, TAIL_FRAMES));
    if (loudFrames * FRAME_MS < this.options.minSpeechMs) return null;
    return { startSample, samples: joinSamples(kept) };
  }

  /** Finishes the phrase at its quietest frame of the last 3 s; the frames after it go on. */
  private cutAtQuietest(): Phrase | null {
    const frames = this.active ?? [];
    const cut = quietestFrame(frames);
    const phrase = this.phraseOf(frames.slice(0, cut + 1), this.loudFrames, this.activeStart);
    const rest = frames.slice(cut + 1);
    this.activeStart += (cut + 1) * FRAME_SAMPLES;
    this.active = rest.length > 0 ? rest : null;
    this.loudFrames = rest.filter((frame) => frame.loud).length;
    this.quietRun = trailingQuiet(rest);
    return phrase;
  }
}

/**
 * Among the frames of the last 3 s (at most all but one), the last frame left out, the one
 * whose level plus its two neighbours' is smallest (its own counted twice without an
 * earlier neighbour); the earliest wins. The last frame when there is no candidate.
 */
function quietestFrame(frames: readonly Frame[]): number {
  const window = Math.min(CUT_SEARCH_FRAMES, frames.length - 1);
  const level = (i: number) => frames[i]?.level ?? 0;
  let best = frames.length - 1;
  let bestScore = Infinity;
  for (let d = frames.length - window; d <= frames.length - 2; d++) {
    const score = (d > 0 ? level(d - 1) : level(d)) + level(d) + level(d + 1);
    if (score < bestScore) {
      bestScore = score;
      best = d;
    }
  }
  return best;
}
