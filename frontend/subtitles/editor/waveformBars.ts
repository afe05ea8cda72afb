// The waveform under the timeline as bars: for each pixel column the largest peak in the
// column's span of time, and the bar drawn for it, max(0.5, peak × half height × 0.9) each way
// from the middle.

/** The waveform of the media's audio: one byte (0–255) per 1/peaksPerSecond seconds. */
export interface Waveform {
  peaksPerSecond: number;
  peaks: Uint8Array;
}

const EDGE = 1e-6;

/** A column past the end of the audio draws no bar. */
export const NO_PEAK = -1;

/**
 * The peak (0–1) of each of `columns` columns, the first starting at `firstTime`, each lasting
 * `secondsPerColumn`; a column narrower than one peak takes the peak it falls in.
 */
export function columnPeaks(waveform: Waveform, firstTime: number, secondsPerColumn: number, columns: number): Float32Array {
  const result = new Float32Array(Math.max(0, columns)).fill(NO_PEAK);
  const { peaks, peaksPerSecond } = waveform;
  if (!(peaksPerSecond > 0) || !(secondsPerColumn > 0)) return result;
  for (let c = 0; c < result.length; c++) {
    // In peaks; the nudges keep a boundary that lands on a peak's edge from taking a neighbour.
    const from = (firstTime + c * secondsPerColumn) * peaksPerSecond + EDGE;
    const to = (firstTime + (c + 1) * secondsPerColumn) * peaksPerSecond - EDGE;
    const first = Math.max(0, Math.floor(from));
    const last = Math.min(peaks.length, Math.max(Math.floor(from) + 1, Math.ceil(to)));
    if (first >= last) continue;
    let peak = 0;
    for (let i = first; i < last; i++) if (peaks[i] > peak) peak = peaks[i];
    result[c] = peak / 255;
  }
  return result;
}

/** How far a column's bar reaches from the middle. */
export const barHeight = (peak: number, halfHeight: number): number => Math.max(0.5, peak * halfHeight * 0.9);

/** The waveform as an answer of `audio_waveform` turned into bytes. */
export function waveformFrom(answer: { peaksPerSecond: number; peaks: readonly number[] }): Waveform {
  return { peaksPerSecond: answer.peaksPerSecond, peaks: Uint8Array.from(answer.peaks) };
}
