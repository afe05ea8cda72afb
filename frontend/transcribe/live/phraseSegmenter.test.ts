import { describe, expect, it } from "vitest";
import { FRAME_SAMPLES, PhraseSegmenter, type Phrase } from "./phraseSegmenter";
import { Downsampler } from "./downsampler";
import { blocks, makeSpeech, SPEECH_RATE } from "./testSpeech";

const RATE = 16000;
const samplesOf = (ms: number) => Math.round((ms * RATE) / 1000);

/** A 440 Hz tone (RMS about 0.21, loud against any noise floor) or silence, `ms` long. */
function tone(ms: number, amplitude = 0.3): Float32Array {
  return Float32Array.from({ length: samplesOf(ms) }, (_, i) => amplitude * Math.sin((2 * Math.PI * 440 * i) / RATE));
}
const quiet = (ms: number) => new Float32Array(samplesOf(ms));

function join(...parts: Float32Array[]): Float32Array {
  const all = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

interface Span {
  start: number;
  end: number;
}
const spanOf = (phrase: Phrase): Span => ({ start: phrase.startSample, end: phrase.startSample + phrase.samples.length });

interface SegmenterCase {
  name: string;
  input: Float32Array;
  flush?: boolean;
  /** The phrases as sample spans. */
  expected: Span[];
}

// One second of silence first, so the pre-roll is full (15 frames, 300 ms) when speech starts.
const LEAD = samplesOf(1000);
const PRE_ROLL = 15 * FRAME_SAMPLES;
const TAIL = 10 * FRAME_SAMPLES;

// 13 s of tone with a 60 ms dip at 10 s: a cut at 12 s of phrase falls in its middle frame.
const dipAt = LEAD + samplesOf(10000);
const longSpeech = join(quiet(1000), tone(10000), tone(60, 0.15), tone(2940), quiet(1000));
const cutEnd = dipAt + 2 * FRAME_SAMPLES;

const cases: SegmenterCase[] = [
  { name: "250 ms of tone is dropped", input: join(quiet(1000), tone(250), quiet(1000)), flush: true, expected: [] },
  {
    name: "400 ms of tone then 700 ms of quiet is one phrase from 300 ms before to 200 ms after",
    input: join(quiet(1000), tone(400), quiet(700)),
    expected: [{ start: LEAD - PRE_ROLL, end: LEAD + samplesOf(400) + TAIL }],
  },
  {
    name: "before 7 s a pause of 240 ms does not end the phrase",
    input: join(quiet(1000), tone(3000), quiet(240), tone(1000), quiet(700)),
    expected: [{ start: LEAD - PRE_ROLL, end: LEAD + samplesOf(4240) + TAIL }],
  },
  {
    name: "after 7 s a pause of 240 ms ends the phrase",
    input: join(quiet(1000), tone(7000), quiet(240), tone(1000), quiet(700)),
    expected: [
      { start: LEAD - PRE_ROLL, end: LEAD + samplesOf(7000) + TAIL },
      // The pause went with the first phrase: the next one has no pre-roll.
      { start: LEAD + samplesOf(7240), end: LEAD + samplesOf(8240) + TAIL },
    ],
  },
  {
    name: "12 s without a pause is cut at the quietest window of its last 3 s and the rest goes on",
    input: longSpeech,
    expected: [
      { start: LEAD - PRE_ROLL, end: cutEnd },
      { start: cutEnd, end: LEAD + samplesOf(13000) + TAIL },
    ],
  },
  {
    name: "flush finishes a partial phrase, the samples short of a frame included",
    input: join(quiet(1000), tone(500), quiet(100), new Float32Array(100)),
    flush: true,
    expected: [{ start: LEAD - PRE_ROLL, end: LEAD + samplesOf(600) + 100 }],
  },
];

describe("PhraseSegmenter", () => {
  it.each(cases)("$name", ({ input, flush, expected }) => {
    const segmenter = new PhraseSegmenter();
    const phrases: Phrase[] = [];
    // Fed in blocks of an awkward size, as a capture callback after downsampling might.
    for (let at = 0; at < input.length; at += 1365) phrases.push(...segmenter.push(input.slice(at, at + 1365)));
    if (flush) {
      const last = segmenter.flush();
      if (last) phrases.push(last);
    }
    expect(phrases.map(spanOf)).toEqual(expected);
    expect(segmenter.totalSamples).toBe(input.length);
  });

  it("freezes the noise floor during a phrase and follows the room between phrases", () => {
    const segmenter = new PhraseSegmenter();
    expect(segmenter.threshold).toBeCloseTo(0.014);
    segmenter.push(join(quiet(1000), tone(400)));
    const during = segmenter.threshold;
    expect(during).toBeCloseTo(0.012);
    segmenter.push(tone(2000, 0.05));
    expect(segmenter.threshold).toBe(during);
    expect(segmenter.level).toBeCloseTo(Math.min(1, (0.05 / Math.SQRT2) * 6), 2);
  });

  it("cuts real speech into one phrase per sentence, inside its span widened by the pre-roll and tail", { timeout: 30_000 }, () => {
    const sentences = ["Hello there, my friend.", "How are you doing today?", "The weather is lovely in the garden."];
    const speech = makeSpeech(sentences, 1, 1.5);
    const downsampler = new Downsampler(SPEECH_RATE);
    const segmenter = new PhraseSegmenter();
    const phrases: Phrase[] = [];
    for (const block of blocks(speech.samples)) phrases.push(...segmenter.push(downsampler.push(block)));
    const last = segmenter.flush();
    if (last) phrases.push(last);
    expect(phrases).toHaveLength(sentences.length);
    phrases.forEach((phrase, index) => {
      const span = speech.spans[index];
      const start = phrase.startSample / RATE;
      const end = (phrase.startSample + phrase.samples.length) / RATE;
      expect(start).toBeGreaterThanOrEqual(span.start - 0.3 - 0.02);
      expect(end).toBeLessThanOrEqual(span.end + 0.2 + 0.02);
      expect(end - start).toBeGreaterThan(0.5);
    });
  });
});
