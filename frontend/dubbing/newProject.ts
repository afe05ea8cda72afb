// Subtitle cues as dubbing lines: the dialogue cues' plain, speakable text with the names they
// show, translated cues spread over the lines they overlap, and a new project made from the
// cues of a dialogue file, a translation file or both.
import { getClock } from "../shell/clock";
import { plainSubtitleText } from "../subtitles/formatting";
import { overlapSec, type TimedLine } from "./lineTiming";
import { DUBBING_SCHEMA_VERSION, newProjectId, newSegment, type DubbingProject, type DubbingSegment } from "./project";
import type { DubbingCue } from "./projectStore";
import { removeSoundDescriptions } from "./soundDescriptions";
import { speakerTagsOf } from "./speakerNames";

/** A dialogue cue as dubbing speaks it: plain text without sounds, never empty. */
export interface DubbingCueText extends TimedLine {
  text: string;
  tag?: string;
}

/** The dialogue cues (signs left out) with their speakable text and names; cues left without text dropped. */
export function dubbingCuesFrom(cues: readonly DubbingCue[]): DubbingCueText[] {
  const dialogue = cues.filter((cue) => cue.restylable);
  const plain = dialogue.map((cue) => plainSubtitleText(cue.text));
  const tags = speakerTagsOf(plain);
  const result: DubbingCueText[] = [];
  dialogue.forEach((cue, i) => {
    const text = removeSoundDescriptions(plain[i]).trim();
    if (text === "") return;
    const tag = tags[i];
    result.push({ startSec: cue.startTime, endSec: cue.endTime, text, ...(tag !== undefined ? { tag } : {}) });
  });
  return result;
}

export interface TranslationFill {
  segments: DubbingSegment[];
  filled: number;
  withoutCue: number;
  unmatchedCues: number;
  replaced: number;
}

const byStart = <T extends TimedLine>(items: readonly T[]): T[] =>
  items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => a.item.startSec - b.item.startSec || a.index - b.index)
    .map(({ item }) => item);

/** Each translated cue goes to the included line it overlaps most (the earlier on a tie); a line's cues are joined by line feeds. */
export function fillTranslations(lines: readonly DubbingSegment[], cues: readonly DubbingCueText[]): TranslationFill {
  const candidates = byStart(lines.filter((line) => !line.excluded));
  const received = new Map<DubbingSegment, string[]>();
  let unmatchedCues = 0;
  for (const cue of byStart(cues)) {
    let best: DubbingSegment | null = null;
    let bestOverlap = 0;
    for (const line of candidates) {
      if (line.startSec >= cue.endSec) break;
      const overlap = overlapSec(line, cue);
      if (overlap > bestOverlap) {
        best = line;
        bestOverlap = overlap;
      }
    }
    if (best === null) unmatchedCues += 1;
    else received.set(best, [...(received.get(best) ?? []), cue.text]);
  }
  let replaced = 0;
  const segments = lines.map((line) => {
    const texts = received.get(line);
    if (!texts) return line;
    const text = texts.join("\n");
    if (text === line.translatedText) return line;
    if (line.translatedText.trim() !== "") replaced += 1;
    const { translationAlternatives: _dropped, ...rest } = line;
    return { ...rest, translatedText: text };
  });
  return { segments, filled: received.size, withoutCue: candidates.length - received.size, unmatchedCues, replaced };
}

/** The translated cues put on the project's lines. */
export function importTranslations(project: DubbingProject, cues: readonly DubbingCueText[], time: number): Omit<TranslationFill, "segments"> & { project: DubbingProject } {
  const { segments, ...counts } = fillTranslations(project.segments, cues);
  const changed = segments.some((line, i) => line !== project.segments[i]);
  return { project: changed ? { ...project, segments, updatedAt: time } : project, ...counts };
}

/** The first lines of a project: one per dialogue cue with the translation spread over them, or one per translated cue alone. */
export function linesFromCues(dialogueCues: readonly DubbingCue[], translatedCues: readonly DubbingCue[]): DubbingSegment[] {
  const source = dubbingCuesFrom(dialogueCues);
  const translated = dubbingCuesFrom(translatedCues);
  if (source.length === 0) return translated.map((cue) => newSegment(cue.startSec, cue.endSec, "", cue.text));
  const lines = source.map((cue) => newSegment(cue.startSec, cue.endSec, cue.text, "", cue.tag));
  return translated.length === 0 ? lines : fillTranslations(lines, translated).segments;
}

export interface NewDubbingProject {
  mediaPath: string;
  audioTrackIndex: number;
  sourceLanguage: string;
  targetLanguage: string;
  cues: readonly DubbingCue[];
  translatedCues?: readonly DubbingCue[];
  now?: number;
}

/** A new, unsaved project. */
export function createDubbingProject(options: NewDubbingProject): DubbingProject {
  const now = options.now ?? getClock().now();
  return {
    id: newProjectId(),
    schemaVersion: DUBBING_SCHEMA_VERSION,
    mediaPath: options.mediaPath,
    audioTrackIndex: options.audioTrackIndex,
    sourceLanguage: options.sourceLanguage,
    targetLanguage: options.targetLanguage,
    segments: linesFromCues(options.cues, options.translatedCues ?? []),
    speakers: [],
    references: [],
    speakerCounter: 0,
    createdAt: now,
    updatedAt: now,
  };
}
