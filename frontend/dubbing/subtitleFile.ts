// What a subtitle file applied to a project tells its lines: the cues that are signs or songs
// (positioned, drawn or karaoke SubStation events) leave their lines out of the dub, and the
// names the dialogue cues show become the lines' speaker tags and then speakers.
import { plainSubtitleText } from "../subtitles/formatting";
import { overlapSec, type TimedLine } from "./lineTiming";
import type { DubbingProject, DubbingSegment } from "./project";
import type { DubbingCue } from "./projectStore";
import { applySubtitleNames, namesLanguage, speakerNamesOf, speakerTagOf, type NameChanges } from "./speakerNames";

/** A cue belongs to a line when their overlap is at least this share of their combined span. */
export const CUE_MATCH_SHARE = 0.5;

export interface TagCue extends TimedLine {
  tag?: string;
  sign?: true;
}

/** Each cue's span with the name a dialogue cue shows, or the mark of a sign. */
export function tagCuesFrom(cues: readonly DubbingCue[]): TagCue[] {
  const names = speakerNamesOf(cues.filter((cue) => cue.restylable).map((cue) => plainSubtitleText(cue.text)));
  return cues.map((cue) => {
    const span = { startSec: cue.startTime, endSec: cue.endTime };
    if (!cue.restylable) return { ...span, sign: true };
    const tag = speakerTagOf(plainSubtitleText(cue.text), names);
    return tag === undefined ? span : { ...span, tag };
  });
}

/** The cue sharing the most of its span with the line (the first on equal shares), if it shares enough. */
export function bestMatchingCue<C extends TimedLine>(line: TimedLine, cues: readonly C[]): C | null {
  let best: C | null = null;
  let bestShare = -1;
  for (const cue of cues) {
    const overlap = overlapSec(line, cue);
    const span = Math.max(line.endSec, cue.endSec) - Math.min(line.startSec, cue.startSec);
    const share = span <= 0 ? 1 : overlap / span;
    if (share >= CUE_MATCH_SHARE && share > bestShare) {
      best = cue;
      bestShare = share;
    }
  }
  return best;
}

export interface TagResult {
  project: DubbingProject;
  tagged: number;
  retagged: number;
}

/** Gives every line the tag of its matching cue. */
export function applySpeakerTags(project: DubbingProject, cues: readonly TagCue[], time: number): TagResult {
  let retagged = 0;
  const segments = project.segments.map((line): DubbingSegment => {
    const cue = bestMatchingCue(line, cues);
    if (!cue || (cue.tag ?? undefined) === (line.speakerTag ?? undefined)) return line;
    retagged += 1;
    const { speakerTag: _old, ...rest } = line;
    return cue.tag === undefined ? rest : { ...rest, speakerTag: cue.tag };
  });
  const tagged = segments.filter((line) => !line.excluded && line.speakerTag !== undefined).length;
  return { project: retagged === 0 ? project : { ...project, segments, updatedAt: time }, tagged, retagged };
}

export interface SignResult {
  project: DubbingProject;
  leftOut: number;
  spoken: number;
}

/** Leaves out the lines whose matching cue is a sign or song. */
export function leaveOutSigns(project: DubbingProject, cues: readonly TagCue[], time: number): SignResult {
  let leftOut = 0;
  let spoken = 0;
  const segments = project.segments.map((line) => {
    if (line.excluded || !bestMatchingCue(line, cues)?.sign) return line;
    leftOut += 1;
    if (line.generation) spoken += 1;
    return { ...line, excluded: true as const };
  });
  return { project: leftOut === 0 ? project : { ...project, segments, updatedAt: time }, leftOut, spoken };
}

export interface SubtitleFileResult {
  project: DubbingProject;
  tagged: number;
  retagged: number;
  speakers: NameChanges | null;
  signs: number;
  respoken: number;
}

/** Signs left out, tags taken and, once the project has speakers, the names applied. */
export function applySubtitleFile(project: DubbingProject, cues: readonly TagCue[], time: number): SubtitleFileResult {
  const signs = leaveOutSigns(project, cues, time);
  const tags = applySpeakerTags(signs.project, cues, time);
  let result = tags.project;
  let speakers: NameChanges | null = null;
  if (project.speakers.length > 0) {
    const { project: named, ...changes } = applySubtitleNames(result, namesLanguage(project), time);
    result = named;
    speakers = changes;
  }
  const before = new Map(project.segments.map((line) => [line.id, line.speakerId]));
  const respoken = result.segments.filter((line) => !line.excluded && line.generation && before.get(line.id) !== line.speakerId).length;
  return { project: result, tagged: tags.tagged, retagged: tags.retagged, speakers, signs: signs.leftOut, respoken };
}
