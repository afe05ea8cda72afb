// Counts the cues of a subtitle text and the span of speech they cover, from their timing
// lines alone: SRT and WebVTT "start --> end" lines and ASS/SSA "Dialogue:" events.

export interface CueCount {
  cues: number;
  /** Latest end minus earliest start in seconds; 0 when no cue was found. */
  seconds: number;
}

const TIME = String.raw`(?:(\d{1,2}):)?(\d{2}):(\d{2})[,.](\d{1,3})`;
const SRT_TIMING = new RegExp(String.raw`^\s*${TIME}\s*-->\s*${TIME}`);
const ASS_TIME = String.raw`(\d{1,2}):(\d{2}):(\d{2})\.(\d{1,3})`;
const ASS_DIALOGUE = new RegExp(String.raw`^\s*Dialogue:\s*[^,]*,\s*${ASS_TIME}\s*,\s*${ASS_TIME}\s*,`);

/** Seconds of a time whose fraction is read as milliseconds after padding it to three digits ("5" is 500 ms). */
function toSeconds(hours: string | undefined, minutes: string, seconds: string, fraction: string): number {
  const ms = Number(fraction.padEnd(3, "0"));
  return Number(hours ?? 0) * 3600 + Number(minutes) * 60 + Number(seconds) + ms / 1000;
}

function cueTimes(line: string): [number, number] | null {
  const srt = SRT_TIMING.exec(line);
  if (srt) return [toSeconds(srt[1], srt[2], srt[3], srt[4]), toSeconds(srt[5], srt[6], srt[7], srt[8])];
  const ass = ASS_DIALOGUE.exec(line);
  if (ass) return [toSeconds(ass[1], ass[2], ass[3], ass[4]), toSeconds(ass[5], ass[6], ass[7], ass[8])];
  return null;
}

export function countCues(text: string): CueCount {
  let cues = 0;
  let earliest = Infinity;
  let latest = -Infinity;
  for (const line of text.split(/\r\n|\r|\n/)) {
    const times = cueTimes(line);
    if (!times) continue;
    cues += 1;
    earliest = Math.min(earliest, times[0]);
    latest = Math.max(latest, times[1]);
  }
  if (cues === 0) return { cues: 0, seconds: 0 };
  return { cues, seconds: Math.max(0, Math.round((latest - earliest) * 1000) / 1000) };
}
