// A voice sample copied from the voice library, against the library as it is now: the voice it
// came from, and that voice's current sample when it is no longer the one copied.
import { currentLibrarySample, type LibrarySample, type LibraryView, type LibraryVoice } from "../voices/voiceLibraryClient";
import type { VoiceReference } from "./project";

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
