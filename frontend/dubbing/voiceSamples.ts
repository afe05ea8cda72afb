// Which stretches of a speaker's dialogue make that speaker's voice sample: long enough, clean,
// only that person, not drowned in music, and the warnings shown beside a sample. Pure.
import { lineWindowSec } from "./lineTiming";
import type { DubbingProject, ReferencePart, VoiceReference } from "./project";

export const MIN_SAMPLE_SEC = 1;
export const IDEAL_SAMPLE_SEC = 5;
export const MAX_SAMPLE_SEC = 10;
export const ENOUGH_SAMPLE_SEC = 8;
export const SHORT_SAMPLE_SEC = 3;
export const MAX_SAMPLE_PARTS = 4;
export const MAX_MEASURED_CANDIDATES = 40;
export const NOISY_SNR_DB = 10;
export const CLEAN_SNR_DB = 25;
export const QUIET_SPEECH_DB = -45;
export const MIN_SPEAKER_CONFIDENCE = 0.6;

export const NOISY_SAMPLE_WARNING = "The voice sample has music or noise under the speech, which the dubbed voice may pick up.";
export const QUIET_SAMPLE_WARNING = "The voice sample is very quiet, which the dubbed voice may pick up as noise.";
export const OVERLAP_SAMPLE_WARNING = "Another person speaks during the voice sample. Pick a line where only this person talks.";
export const UNSURE_SAMPLE_WARNING = "Speaker detection is not sure this sample is only this person. Check it, or choose another line.";

/** Loudness of a line's window in the separated stems. */
export interface SampleMeasurement {
  speechDb: number;
  backgroundDb: number | null;
  activeFraction: number;
}

/** A line of a speaker that could give a sample. */
export interface SampleCandidate {
  segmentId: string;
  startSec: number;
  endSec: number;
  speakerConfidence: number;
  overlapsOtherSpeaker: boolean;
  measurement: SampleMeasurement | null;
}

export interface ScoredSample {
  candidate: SampleCandidate;
  score: number;
  clipStartSec: number;
  clipEndSec: number;
  warnings: string[];
}

export interface ReferenceChoice {
  parts: ReferencePart[];
  warnings: string[];
}

const clamp01 = (value: number): number => Math.min(1, Math.max(0, value));

/** The first `MAX_SAMPLE_SEC` of the line's window. */
export function sampleClipOf(candidate: SampleCandidate): ReferencePart {
  return { startSec: candidate.startSec, endSec: candidate.startSec + Math.min(lineWindowSec(candidate), MAX_SAMPLE_SEC) };
}

const clipLength = (clip: ReferencePart): number => clip.endSec - clip.startSec;

export function shortSampleWarning(seconds: number): string {
  return `The voice sample is only ${seconds.toFixed(1)} s long. 5 to 10 seconds of clear speech gives a more faithful voice.`;
}

export function measurementWarning(measurement: SampleMeasurement | null): string | null {
  if (!measurement) return null;
  if (measurement.backgroundDb !== null && measurement.speechDb - measurement.backgroundDb < NOISY_SNR_DB) return NOISY_SAMPLE_WARNING;
  if (measurement.speechDb < QUIET_SPEECH_DB) return QUIET_SAMPLE_WARNING;
  return null;
}

export function sampleQualityWarnings(candidate: SampleCandidate): string[] {
  const warnings: string[] = [];
  const measured = measurementWarning(candidate.measurement);
  if (measured !== null) warnings.push(measured);
  if (candidate.overlapsOtherSpeaker) warnings.push(OVERLAP_SAMPLE_WARNING);
  if (candidate.speakerConfidence < MIN_SPEAKER_CONFIDENCE) warnings.push(UNSURE_SAMPLE_WARNING);
  return warnings;
}

export function sampleWarnings(candidate: SampleCandidate): string[] {
  const length = clipLength(sampleClipOf(candidate));
  return [...(length < SHORT_SAMPLE_SEC ? [shortSampleWarning(length)] : []), ...sampleQualityWarnings(candidate)];
}

function cleanlinessScore(measurement: SampleMeasurement | null): number {
  if (!measurement) return 0.5;
  if (measurement.backgroundDb === null) return clamp01((measurement.speechDb - QUIET_SPEECH_DB) / 20);
  return clamp01((measurement.speechDb - measurement.backgroundDb - NOISY_SNR_DB) / (CLEAN_SNR_DB - NOISY_SNR_DB));
}

export function scoreSampleCandidate(candidate: SampleCandidate): ScoredSample {
  const clip = sampleClipOf(candidate);
  const length = clamp01((clipLength(clip) - MIN_SAMPLE_SEC) / (IDEAL_SAMPLE_SEC - MIN_SAMPLE_SEC));
  const activity = candidate.measurement ? clamp01(candidate.measurement.activeFraction) : 0.5;
  const confidence = clamp01(candidate.speakerConfidence);
  const score = 0.35 * length + 0.25 * cleanlinessScore(candidate.measurement) + 0.15 * activity + 0.25 * confidence;
  return {
    candidate,
    score: candidate.overlapsOtherSpeaker ? score * 0.4 : score,
    clipStartSec: clip.startSec,
    clipEndSec: clip.endSec,
    warnings: sampleWarnings(candidate),
  };
}

const byScoreThenStart = (a: ScoredSample, b: ScoredSample): number => b.score - a.score || a.candidate.startSec - b.candidate.startSec;

/** The lines worth measuring: long enough, best first (as if unmeasured), at most `limit`. */
export function shortlistSampleCandidates(candidates: readonly SampleCandidate[], limit = MAX_MEASURED_CANDIDATES): SampleCandidate[] {
  return candidates
    .filter((candidate) => clipLength(sampleClipOf(candidate)) >= MIN_SAMPLE_SEC)
    .map((candidate) => ({ ...scoreSampleCandidate({ ...candidate, measurement: null }), candidate }))
    .sort(byScoreThenStart)
    .slice(0, limit)
    .map((scored) => scored.candidate);
}

/** The best-scoring candidate (the earlier start on equal scores), or null for none. */
export function bestSampleCandidate(candidates: readonly SampleCandidate[]): ScoredSample | null {
  const scored = candidates.map(scoreSampleCandidate).sort(byScoreThenStart);
  return scored[0] ?? null;
}

const overlapsAny = (clip: ReferencePart, chosen: readonly ReferencePart[]): boolean =>
  chosen.some((other) => clip.startSec < other.endSec && other.startSec < clip.endSec);

/** The clips joined into a speaker's sample, with its warnings; null without candidates. */
export function chooseReferenceParts(candidates: readonly SampleCandidate[]): ReferenceChoice | null {
  const clean = candidates.filter((candidate) => sampleQualityWarnings(candidate).length === 0);
  if (clean.length === 0) {
    const best = bestSampleCandidate(candidates);
    if (!best) return null;
    return { parts: [{ startSec: best.clipStartSec, endSec: best.clipEndSec }], warnings: best.warnings };
  }
  const chosen: ReferencePart[] = [];
  let total = 0;
  for (const scored of clean.map(scoreSampleCandidate).sort(byScoreThenStart)) {
    if (chosen.length >= MAX_SAMPLE_PARTS || total >= ENOUGH_SAMPLE_SEC) break;
    const clip = { startSec: scored.clipStartSec, endSec: scored.clipEndSec };
    const length = clipLength(clip);
    if ((chosen.length > 0 && total + length > MAX_SAMPLE_SEC) || overlapsAny(clip, chosen)) continue;
    chosen.push(clip);
    total += length;
  }
  return {
    parts: chosen.sort((a, b) => a.startSec - b.startSec),
    warnings: total < SHORT_SAMPLE_SEC ? [shortSampleWarning(total)] : [],
  };
}

/** The reference's parts; one part over its span when it lists none. */
export function referenceParts(reference: VoiceReference): ReferencePart[] {
  return reference.parts ?? [{ startSec: reference.sourceStartSec, endSec: reference.sourceEndSec }];
}

export function referenceLengthSec(reference: VoiceReference): number {
  return referenceParts(reference).reduce((sum, part) => sum + clipLength(part), 0);
}

export function referenceSpan(parts: readonly ReferencePart[]): { sourceStartSec: number; sourceEndSec: number; parts: ReferencePart[] } {
  return {
    sourceStartSec: Math.min(...parts.map((part) => part.startSec)),
    sourceEndSec: Math.max(...parts.map((part) => part.endSec)),
    parts: [...parts],
  };
}

/** One unmeasured candidate per included line of the speaker with a window, in line order. */
export function sampleCandidatesFor(project: DubbingProject, speakerId: string): SampleCandidate[] {
  return project.segments
    .filter((line) => line.speakerId === speakerId && !line.excluded && lineWindowSec(line) > 0)
    .map((line) => ({
      segmentId: line.id,
      startSec: line.startSec,
      endSec: line.endSec,
      speakerConfidence: line.speakerConfidence,
      overlapsOtherSpeaker: line.overlapsOtherSpeaker,
      measurement: null,
    }));
}

/** The sample the speaker's `referenceId` names, or null. */
export function speakerReference(project: DubbingProject, speakerId: string): VoiceReference | null {
  const speaker = project.speakers.find((entry) => entry.id === speakerId);
  if (!speaker || speaker.referenceId === null) return null;
  return project.references.find((reference) => reference.id === speaker.referenceId) ?? null;
}

/** The user chose the sample (any source but "auto"). */
export function isChosenReference(reference: VoiceReference): boolean {
  return reference.source !== "auto";
}

/** Makes the picked sample the speaker's voice, unless the user chose the current one. */
export function installAutoReference(project: DubbingProject, reference: VoiceReference, time: number): DubbingProject {
  const current = speakerReference(project, reference.speakerId);
  if (current && isChosenReference(current)) return project;
  const installed: VoiceReference = { ...reference, source: "auto" };
  return {
    ...project,
    references: [...project.references.filter((entry) => entry !== current), installed],
    speakers: project.speakers.map((speaker) => (speaker.id === reference.speakerId ? { ...speaker, referenceId: installed.id } : speaker)),
    updatedAt: time,
  };
}
