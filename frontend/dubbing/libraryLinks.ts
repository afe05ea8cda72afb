// A voice sample copied from the voice library, against the library as it is now: the voice it
// came from, and that voice's current sample when it is no longer the one copied; the edits that
// take a library sample into a project and name its speakers after the library's voices.
import { currentLibrarySample, type LibrarySample, type LibraryView, type LibraryVoice } from "../voices/voiceLibraryClient";
import type { DubbingProject, LibraryLink, VoiceReference } from "./project";

export function linkedLibraryVoice(reference: VoiceReference, library: LibraryView | null): LibraryVoice | null {
  if (!reference.library || !library) return null;
  const { voiceId } = reference.library;
  return library.voices.find((voice) => voice.id === voiceId) ?? null;
}

export function newerLibrarySample(reference: VoiceReference, library: LibraryView | null): LibrarySample | null {
  const voice = linkedLibraryVoice(reference, library);
  const current = voice ? currentLibrarySample(voice) : null;
  return current && current.hash !== reference.library?.sampleHash ? current : null;
}

/** The speaker's sample as a copy of a library sample at `filePath`, linked to its voice. */
export function libraryReference(speakerId: string, voice: LibraryVoice, sample: LibrarySample, id: string, filePath: string): VoiceReference {
  return {
    id,
    speakerId,
    filePath,
    sourceStartSec: 0,
    sourceEndSec: sample.durationSec,
    parts: [{ startSec: 0, endSec: sample.durationSec }],
    warnings: [],
    source: "user",
    library: { voiceId: voice.id, sampleHash: sample.hash, name: voice.name },
  };
}

/** A speaker without a name takes the library voice's name. */
export function nameFromLibraryVoice(project: DubbingProject, speakerId: string, name: string, time: number): DubbingProject {
  const trimmed = name.trim();
  const speaker = project.speakers.find((entry) => entry.id === speakerId);
  if (trimmed === "" || !speaker || (speaker.characterName ?? "").trim() !== "") return project;
  const { nameCleared: _cleared, ...rest } = speaker;
  return { ...project, speakers: project.speakers.map((entry) => (entry === speaker ? { ...rest, characterName: trimmed } : entry)), updatedAt: time };
}

export function linkReferenceToLibrary(project: DubbingProject, referenceId: string, link: LibraryLink, time: number): DubbingProject {
  const reference = project.references.find((entry) => entry.id === referenceId);
  const own = reference?.library;
  if (!reference || (own && own.voiceId === link.voiceId && own.sampleHash === link.sampleHash && own.name === link.name)) return project;
  return { ...project, references: project.references.map((entry) => (entry === reference ? { ...entry, library: { ...link } } : entry)), updatedAt: time };
}

/** Speakers speaking from a library copy take its voice's name, unless the user cleared theirs. */
export function namesFromLibraryLinks(project: DubbingProject, time: number): DubbingProject {
  let result = project;
  for (const reference of project.references) {
    const speaker = project.speakers.find((entry) => entry.id === reference.speakerId);
    if (!reference.library || !speaker || speaker.referenceId !== reference.id || speaker.nameCleared) continue;
    result = nameFromLibraryVoice(result, speaker.id, reference.library.name, time);
  }
  return result;
}
