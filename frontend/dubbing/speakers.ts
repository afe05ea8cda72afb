// Who says each line: the turns of speaker detection become the project's speakers, each line
// goes to the speaker covering most of it, and the hand edits of the project screen (set,
// merge, split, rename, detect again). Whatever the user decided by hand is kept.
import { lineWindowSec, overlapSec, type TimedLine } from "./lineTiming";
import type { DubbingProject, DubbingSegment, DubbingSpeaker } from "./project";
import { isChosenReference, speakerReference } from "./voiceSamples";

/** A line no turn overlaps takes the speaker of a turn at most this far away. */
export const LINE_NEAR_TURN_SEC = 1.5;
/** A second speaker covering more than this share of a line marks it as overlapped. */
export const OTHER_SPEAKER_SHARE = 0.25;

/** A stretch of time speaker detection gave to one anonymous speaker. */
export interface DetectedTurn extends TimedLine {
  speaker: string | number;
}

/** "speaker_" and the number padded to three digits (wider past 999). */
export function speakerIdFor(number: number): string {
  return `speaker_${String(number).padStart(3, "0")}`;
}

/** The speaker's name, else "Speaker " and the number of its id. */
export function speakerLabel(project: DubbingProject, speakerId: string): string {
  const name = project.speakers.find((speaker) => speaker.id === speakerId)?.characterName;
  if (name) return name;
  const digits = speakerId.replace(/\D/g, "");
  return `Speaker ${digits === "" ? speakerId : Number(digits)}`;
}

/** The nearest turn within `LINE_NEAR_TURN_SEC` (the earlier start on equal gaps), or null. */
export function nearestTurn<T extends DetectedTurn>(line: TimedLine, turns: readonly T[]): T | null {
  let best: T | null = null;
  let bestGap = Infinity;
  for (const turn of turns) {
    const gap = Math.max(turn.startSec - line.endSec, line.startSec - turn.endSec);
    if (gap > LINE_NEAR_TURN_SEC) continue;
    if (gap < bestGap || (gap === bestGap && best !== null && turn.startSec < best.startSec)) {
      best = turn;
      bestGap = gap;
    }
  }
  return best;
}

/** The line with the speaker fields given; the same record when they are already so. */
function withDetected(line: DubbingSegment, speakerId: string | null, speakerConfidence: number, overlapsOtherSpeaker: boolean): DubbingSegment {
  if (line.speakerId === speakerId && line.speakerConfidence === speakerConfidence && line.overlapsOtherSpeaker === overlapsOtherSpeaker) return line;
  return { ...line, speakerId, speakerConfidence, overlapsOtherSpeaker };
}

/** The per-label overlap sums of a line, largest first, ties in the order first met. */
function coverage(line: TimedLine, turns: readonly DetectedTurn[]): [DetectedTurn["speaker"], number][] {
  const sums = new Map<DetectedTurn["speaker"], number>();
  for (const turn of turns) {
    const overlap = overlapSec(line, turn);
    if (overlap > 0) sums.set(turn.speaker, (sums.get(turn.speaker) ?? 0) + overlap);
  }
  return [...sums.entries()].sort((a, b) => b[1] - a[1]);
}

/** The lines with detected speakers, and one new speaker per label numbered from `firstNumber`. */
export function assignSpeakers(
  lines: readonly DubbingSegment[],
  turns: readonly DetectedTurn[],
  firstNumber: number,
): { segments: DubbingSegment[]; speakers: DubbingSpeaker[] } {
  const ids = new Map<DetectedTurn["speaker"], string>();
  for (const turn of [...turns].sort((a, b) => a.startSec - b.startSec)) {
    if (!ids.has(turn.speaker)) ids.set(turn.speaker, speakerIdFor(firstNumber + ids.size));
  }
  const segments = lines.map((line) => {
    if (line.speakerEdited) return line;
    const window = lineWindowSec(line);
    if (window <= 0) return withDetected(line, null, 0, false);
    const sums = coverage(line, turns);
    if (sums.length === 0) {
      const near = nearestTurn(line, turns);
      return withDetected(line, near ? (ids.get(near.speaker) ?? null) : null, 0, false);
    }
    const [[first, covered], second] = sums;
    return withDetected(line, ids.get(first) ?? null, Math.min(1, covered / window), second !== undefined && second[1] / window > OTHER_SPEAKER_SHARE);
  });
  return { segments, speakers: [...ids.values()].map((id) => ({ id, referenceId: null })) };
}

/** The speakers of lines the user assigned, and those whose sample the user chose. */
export function keptSpeakerIds(project: DubbingProject): Set<string> {
  const kept = new Set<string>();
  for (const line of project.segments) if (line.speakerEdited && line.speakerId !== null) kept.add(line.speakerId);
  for (const speaker of project.speakers) {
    const reference = speakerReference(project, speaker.id);
    if (reference && isChosenReference(reference)) kept.add(speaker.id);
  }
  return kept;
}

/** The project with a detection applied; speaker numbers are never given twice. */
export function applyDiarization(project: DubbingProject, turns: readonly DetectedTurn[], time: number): DubbingProject {
  const assigned = assignSpeakers(project.segments, turns, project.speakerCounter + 1);
  const kept = keptSpeakerIds(project);
  const used = new Set(assigned.segments.map((line) => line.speakerId));
  const speakers = [...project.speakers.filter((speaker) => kept.has(speaker.id)), ...assigned.speakers.filter((speaker) => used.has(speaker.id))];
  const remaining = new Set(speakers.map((speaker) => speaker.id));
  return {
    ...project,
    segments: assigned.segments,
    speakers,
    references: project.references.filter((reference) => remaining.has(reference.speakerId)),
    speakerCounter: project.speakerCounter + assigned.speakers.length,
    speakersDetected: true,
    updatedAt: time,
  };
}

/** "Detect the speakers again": only what the user decided stays. */
export function resetSpeakers(project: DubbingProject, time: number): DubbingProject {
  const kept = keptSpeakerIds(project);
  return {
    ...project,
    speakers: project.speakers
      .filter((speaker) => kept.has(speaker.id))
      .map((speaker) => (speakerReference(project, speaker.id)?.source === "auto" ? { ...speaker, referenceId: null } : speaker)),
    segments: project.segments.map((line) => (line.speakerEdited ? line : withDetected(line, null, 0, false))),
    references: project.references.filter((reference) => kept.has(reference.speakerId) && reference.source !== "auto"),
    speakersDetected: false,
    updatedAt: time,
  };
}

/** The line as the user assigned it. */
export function withSpeaker(line: DubbingSegment, speakerId: string | null): DubbingSegment {
  return { ...line, speakerId, speakerConfidence: speakerId === null ? 0 : 1, overlapsOtherSpeaker: false, speakerEdited: true };
}

const hasSpeaker = (project: DubbingProject, speakerId: string): boolean => project.speakers.some((speaker) => speaker.id === speakerId);

/** Gives the line the speaker (null clears it); unchanged for a speaker the project lacks. */
export function setLineSpeaker(project: DubbingProject, lineId: string, speakerId: string | null, time: number): DubbingProject {
  if (speakerId !== null && !hasSpeaker(project, speakerId)) return project;
  return { ...project, segments: project.segments.map((line) => (line.id === lineId ? withSpeaker(line, speakerId) : line)), updatedAt: time };
}

/** Moves the first speaker's lines and samples to the second and removes the first. */
export function mergeSpeakers(project: DubbingProject, fromId: string, intoId: string, time: number): DubbingProject {
  const from = project.speakers.find((speaker) => speaker.id === fromId);
  if (fromId === intoId || !from || !hasSpeaker(project, intoId)) return project;
  return {
    ...project,
    segments: project.segments.map((line) => (line.speakerId === fromId ? withSpeaker(line, intoId) : line)),
    speakers: project.speakers
      .filter((speaker) => speaker.id !== fromId)
      .map((speaker) => (speaker.id === intoId && speaker.referenceId === null ? { ...speaker, referenceId: from.referenceId } : speaker)),
    references: project.references.map((reference) => (reference.speakerId === fromId ? { ...reference, speakerId: intoId } : reference)),
    updatedAt: time,
  };
}

/** Moves the listed lines to a new speaker; null when no id names a line. */
export function splitToNewSpeaker(project: DubbingProject, lineIds: readonly string[], time: number): { speakerId: string; project: DubbingProject } | null {
  const wanted = new Set(lineIds);
  if (!project.segments.some((line) => wanted.has(line.id))) return null;
  const number = project.speakerCounter + 1;
  const speakerId = speakerIdFor(number);
  return {
    speakerId,
    project: {
      ...project,
      segments: project.segments.map((line) => (wanted.has(line.id) ? withSpeaker(line, speakerId) : line)),
      speakers: [...project.speakers, { id: speakerId, referenceId: null }],
      speakerCounter: number,
      updatedAt: time,
    },
  };
}

/** Names the speaker; a blank name clears it and keeps it from being filled in again. */
export function renameSpeaker(project: DubbingProject, speakerId: string, name: string, time: number): DubbingProject {
  const trimmed = name.trim();
  return {
    ...project,
    speakers: project.speakers.map((speaker) => {
      if (speaker.id !== speakerId) return speaker;
      const { characterName: _name, nameCleared: _cleared, ...rest } = speaker;
      return trimmed === "" ? { ...rest, nameCleared: true } : { ...rest, characterName: trimmed };
    }),
    updatedAt: time,
  };
}
