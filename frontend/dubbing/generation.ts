// Whether a line's spoken take still matches what it should say and in whose voice (the line
// fingerprint), the state each line is in, which lines a run speaks, when the mix is current
// (the mix fingerprint) and why the dubbed video cannot be saved yet. Pure, apart from the
// file facts a generation context asks for.
import { canonicalJson, stableHash } from "../shell/stableHash";
import type { DubbingHost } from "./dubbingHost";
import type { MixClip } from "./hostRequests";
import { needsTimingReview, nextLineMap, type TimedLine } from "./lineTiming";
import type { DubbingProject, DubbingSegment, DubbingSpeaker } from "./project";
import type { DubbingMixSettings, TtsOptions, TtsSettings } from "./runOptions";

export interface GenerationContext {
  engineId: string;
  engineVersion: string;
  settings: TtsSettings;
  /** Reference id to "size:time" of its sample file, or "missing". */
  referenceIdentity: Readonly<Record<string, string>>;
}

export const MISSING_FILE = "missing";

/** The context of the project's samples as they are on disk now (one file query per sample, all at once). */
export async function generationContext(project: DubbingProject, tts: TtsOptions, host: Pick<DubbingHost, "fileInfo">): Promise<GenerationContext> {
  const facts = await Promise.all(project.references.map((reference) => host.fileInfo(reference.filePath)));
  const referenceIdentity: Record<string, string> = {};
  project.references.forEach((reference, i) => {
    const info = facts[i];
    referenceIdentity[reference.id] = info ? `${info.sizeBytes}:${info.modifiedMs}` : MISSING_FILE;
  });
  return { engineId: tts.engine, engineVersion: tts.engineVersion, settings: { ...tts.settings }, referenceIdentity };
}

const speakerMaps = new WeakMap<readonly DubbingSpeaker[], Map<string, DubbingSpeaker>>();

function speakerById(project: DubbingProject, speakerId: string): DubbingSpeaker | undefined {
  let map = speakerMaps.get(project.speakers);
  if (!map) {
    map = new Map(project.speakers.map((speaker) => [speaker.id, speaker]));
    speakerMaps.set(project.speakers, map);
  }
  return map.get(speakerId);
}

/** The sample id of the line's speaker, or null. */
export function lineReferenceId(project: DubbingProject, line: DubbingSegment): string | null {
  if (line.speakerId === null) return null;
  return speakerById(project, line.speakerId)?.referenceId ?? null;
}

interface StoredFingerprint {
  context: GenerationContext;
  text: string;
  language: string;
  referenceId: string | null;
  identity: string | null;
  value: string;
}

const fingerprints = new WeakMap<DubbingSegment, StoredFingerprint>();

export function lineFingerprint(project: DubbingProject, line: DubbingSegment, context: GenerationContext): string {
  const referenceId = lineReferenceId(project, line);
  const identity = referenceId === null ? null : (context.referenceIdentity[referenceId] ?? MISSING_FILE);
  const text = line.translatedText;
  const language = project.targetLanguage;
  const stored = fingerprints.get(line);
  if (stored && stored.context === context && stored.text === text && stored.language === language && stored.referenceId === referenceId && stored.identity === identity) {
    return stored.value;
  }
  const value = stableHash(
    canonicalJson({ text, language, referenceId, referenceIdentity: identity, engine: context.engineId, engineVersion: context.engineVersion, settings: context.settings }),
  );
  fingerprints.set(line, { context, text, language, referenceId, identity, value });
  return value;
}

export function isStale(project: DubbingProject, line: DubbingSegment, context: GenerationContext): boolean {
  return line.generation !== null && line.generation.fingerprint !== lineFingerprint(project, line, context);
}

export function canSpeak(project: DubbingProject, line: DubbingSegment): boolean {
  return line.translatedText.trim() !== "" && lineReferenceId(project, line) !== null;
}

export type LineState = "processing" | "failed" | "out-of-date" | "approved" | "needs-review" | "generated" | "ready" | "not-started";

export function lineState(
  project: DubbingProject,
  line: DubbingSegment,
  context: GenerationContext,
  speaking: ReadonlySet<string> | null,
  next: TimedLine | null | undefined,
): LineState {
  if (speaking?.has(line.id)) return "processing";
  if (line.lastFailure) return "failed";
  if (line.generation) {
    if (isStale(project, line, context)) return "out-of-date";
    if (line.approved) return "approved";
    return needsTimingReview(line, next) ? "needs-review" : "generated";
  }
  return canSpeak(project, line) ? "ready" : "not-started";
}

export function lineStates(project: DubbingProject, context: GenerationContext, speaking: ReadonlySet<string> | null = null): Map<string, LineState> {
  const next = nextLineMap(project.segments);
  return new Map(project.segments.map((line) => [line.id, lineState(project, line, context, speaking, next.get(line.id))]));
}

export function staleLineIds(project: DubbingProject, context: GenerationContext): string[] {
  return project.segments.filter((line) => isStale(project, line, context)).map((line) => line.id);
}

export function linesWithoutAudio(project: DubbingProject): DubbingSegment[] {
  return project.segments.filter((line) => !line.excluded && line.generation === null);
}

export function linesWithStaleAudio(project: DubbingProject, context: GenerationContext): DubbingSegment[] {
  return project.segments.filter((line) => !line.excluded && !line.approved && isStale(project, line, context));
}

/** Why the dubbed video cannot be saved yet, or null. */
export function exportRefusal(project: DubbingProject, context: GenerationContext): string | null {
  const missing = linesWithoutAudio(project).length;
  if (missing > 0) {
    return `${missing} ${missing === 1 ? "line has" : "lines have"} no dubbed audio yet, so the video cannot be saved. Run the dub again to speak the missing lines, or exclude them.`;
  }
  const stale = linesWithStaleAudio(project, context).length;
  if (stale > 0) {
    return `${stale} ${stale === 1 ? "line has" : "lines have"} audio made from an earlier text or voice that could not be spoken again, so the video cannot be saved. Regenerate them, approve the audio as it is, or exclude them.`;
  }
  return null;
}

/** The lines that play in the mix: included and spoken. */
const mixedLines = (project: DubbingProject): DubbingSegment[] => project.segments.filter((line) => !line.excluded && line.generation !== null);

/** What the mix was made from: the takes in time order (equal starts by id), the levels and the source. */
export function mixFingerprint(project: DubbingProject, settings: DubbingMixSettings): string {
  const lines = mixedLines(project)
    .sort((a, b) => a.startSec - b.startSec || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .map((line) => {
      const take = line.generation!;
      return [line.id, take.fingerprint, take.sha256, line.startSec, line.endSec, take.stretch ?? 1];
    });
  return stableHash(
    canonicalJson({ lines, settings, stems: "separated", source: { path: project.mediaPath, track: project.audioTrackIndex, media: project.media ?? null } }),
  );
}

/** One clip per line that plays in the mix, in the project's line order. */
export function mixClips(project: DubbingProject): MixClip[] {
  return mixedLines(project).map((line) => {
    const take = line.generation!;
    return { path: take.audioPath, startSec: line.startSec, endSec: line.endSec, durationSec: take.durationSec, tempo: take.stretch ?? 1 };
  });
}

/** The lines a run speaks, in line order: included, not approved, among `only` when given, speakable, without a current take. */
export function linesToSpeak(project: DubbingProject, context: GenerationContext, only?: readonly string[] | null): string[] {
  const chosen = only && only.length > 0 ? new Set(only) : null;
  return project.segments
    .filter((line) => !line.excluded && !line.approved && (!chosen || chosen.has(line.id)) && canSpeak(project, line) && (line.generation === null || isStale(project, line, context)))
    .map((line) => line.id);
}
