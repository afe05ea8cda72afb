// The project screen's edits of single lines and of a speaker's chosen voice sample. Each returns
// the very same project when nothing changes, else a new record stamped with `time`.
import type { DubbingProject, DubbingSegment, VoiceReference } from "./project";

/** Applies the change to the line with that id; the project stays as it is when the line does. */
export function updateLine(project: DubbingProject, lineId: string, time: number, change: (line: DubbingSegment) => DubbingSegment): DubbingProject {
  let changed = false;
  const segments = project.segments.map((line) => {
    if (line.id !== lineId) return line;
    const next = change(line);
    if (next !== line) changed = true;
    return next;
  });
  return changed ? { ...project, segments, updatedAt: time } : project;
}

export const setLineTranslation = (project: DubbingProject, lineId: string, text: string, time: number): DubbingProject =>
  updateLine(project, lineId, time, (line) => (line.translatedText === text ? line : { ...line, translatedText: text }));

/** The shorter wording at `index` becomes the translation, the translation takes its place. */
export const useShorterWording = (project: DubbingProject, lineId: string, index: number, time: number): DubbingProject =>
  updateLine(project, lineId, time, (line) => {
    const wordings = line.translationAlternatives ?? [];
    const wording = wordings[index];
    if (wording === undefined) return line;
    const rest = wordings.map((text, i) => (i === index ? line.translatedText : text)).filter((text) => text.trim() !== "");
    return { ...line, translatedText: wording, translationAlternatives: rest };
  });

/** An approval needs spoken audio; one asked for without it is refused silently. */
export const setLineApproved = (project: DubbingProject, lineId: string, value: boolean, time: number): DubbingProject =>
  updateLine(project, lineId, time, (line) => {
    const approved = value && line.generation !== null;
    return line.approved === approved ? line : { ...line, approved };
  });

/** Leaving a line out, or taking it back in, which marks it as reviewed by the user. */
export const setLineExcluded = (project: DubbingProject, lineId: string, value: boolean, time: number): DubbingProject =>
  updateLine(project, lineId, time, (line) => {
    if ((line.excluded === true) === value) return line;
    if (value) return { ...line, excluded: true };
    const { excluded: _left, ...rest } = line;
    return { ...rest, soundReviewed: true };
  });

export const clearLineTake = (project: DubbingProject, lineId: string, time: number): DubbingProject =>
  updateLine(project, lineId, time, (line) =>
    line.generation === null && !line.approved && line.lastFailure === null ? line : { ...line, generation: null, approved: false, lastFailure: null },
  );

/** The reference becomes its speaker's voice sample in place of the current one. */
export function useChosenReference(project: DubbingProject, reference: VoiceReference, time: number): DubbingProject {
  const speaker = project.speakers.find((entry) => entry.id === reference.speakerId);
  if (!speaker) return project;
  return {
    ...project,
    references: [...project.references.filter((entry) => entry.id !== speaker.referenceId), { ...reference, source: "user" }],
    speakers: project.speakers.map((entry) => (entry === speaker ? { ...entry, referenceId: reference.id } : entry)),
    updatedAt: time,
  };
}
