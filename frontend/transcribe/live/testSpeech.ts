// Test speech: espeak-ng sentences joined by Debian's ffmpeg with gaps of known length,
// decoded to 48 kHz mono Float32 samples. Made once per test file.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SPEECH_RATE = 48000;

export interface SpeechRecording {
  samples: Float32Array;
  /** Where each sentence's sound lies, in seconds. */
  spans: { start: number; end: number }[];
}

function seconds(path: string): number {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path]).toString();
  return Number(out.trim());
}

/** The sentences after `leadSeconds` of silence, each followed by `gapSeconds` of silence. */
export function makeSpeech(sentences: readonly string[], leadSeconds: number, gapSeconds: number): SpeechRecording {
  const folder = mkdtempSync(join(tmpdir(), "live-speech-"));
  try {
    const inputs: string[] = [];
    const spans: { start: number; end: number }[] = [];
    let at = leadSeconds;
    sentences.forEach((sentence, index) => {
      const wav = join(folder, `s${index}.wav`);
      execFileSync("espeak-ng", ["-w", wav, sentence]);
      const length = seconds(wav);
      spans.push({ start: at, end: at + length });
      at += length + gapSeconds;
      inputs.push("-i", wav);
    });
    const pads = sentences.map((_, i) => `[${i}]aresample=${SPEECH_RATE},apad=pad_dur=${gapSeconds}[p${i}]`).join(";");
    const lead = `aevalsrc=0:d=${leadSeconds}:s=${SPEECH_RATE}[lead]`;
    const joined = `[lead]${sentences.map((_, i) => `[p${i}]`).join("")}concat=n=${sentences.length + 1}:v=0:a=1[out]`;
    const raw = join(folder, "speech.f32");
    execFileSync("ffmpeg", [
      "-v", "error", ...inputs, "-filter_complex", `${lead};${pads};${joined}`, "-map", "[out]",
      "-ar", String(SPEECH_RATE), "-ac", "1", "-f", "f32le", "-y", raw,
    ]);
    const bytes = readFileSync(raw);
    const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    return { samples, spans };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The samples in blocks of `size`, as a capture node delivers them. */
export function* blocks(samples: Float32Array, size = 4096): Generator<Float32Array> {
  for (let at = 0; at < samples.length; at += size) yield samples.slice(at, at + size);
}
