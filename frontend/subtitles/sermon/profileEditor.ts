// The Church Profile editor as data: the vocabulary counter and its warning, what Save
// writes, and the question before a profile is deleted.
import { VOCABULARY_LIMIT, vocabularyLength } from "../../transcribe/vocabulary";
import { churchDisplayName, nowIso, type ChurchProfile } from "./sermonRecords";

/** "{trimmed length} / 900 characters". */
export const vocabularyCounter = (vocabulary: string): string => `${vocabularyLength(vocabulary).toLocaleString()} / ${VOCABULARY_LIMIT.toLocaleString()} characters`;

export const VOCABULARY_OVER_TITLE = "Vocabulary is over the limit";
export const VOCABULARY_OVER_TEXT = `Whisper only reads the first ${VOCABULARY_LIMIT.toLocaleString()} characters. Keep the names and terms that are hardest to transcribe and remove the rest before saving.`;

export const isVocabularyOver = (vocabulary: string): boolean => vocabularyLength(vocabulary) > VOCABULARY_LIMIT;

/** Save needs a name that is not blank. */
export const canSaveProfile = (draft: ChurchProfile): boolean => draft.name.trim() !== "";

/**
 * The profile as Save writes it: name trimmed, speakers without a name left out (a default
 * speaker among them is cleared), `modifiedAt` now.
 */
export function finishProfile(draft: ChurchProfile, now: number): ChurchProfile {
  const speakers = draft.speakers.map((speaker) => ({ ...speaker, name: speaker.name.trim() })).filter((speaker) => speaker.name !== "");
  const defaultSpeakerId = speakers.some((speaker) => speaker.id === draft.defaultSpeakerId) ? draft.defaultSpeakerId : null;
  return { ...draft, name: draft.name.trim(), speakers, defaultSpeakerId, modifiedAt: nowIso(now) };
}

/** The question before deleting: the name, and the sermons that use the profile when there are any. */
export function deleteProfileQuestion(profile: ChurchProfile, sermonCount: number): string {
  const head = `“${churchDisplayName(profile)}” will be deleted permanently.`;
  if (sermonCount === 0) return head;
  const uses = sermonCount === 1 ? " sermon uses" : " sermons use";
  return `${head}\n\n${sermonCount.toLocaleString()}${uses} this profile. They keep their transcripts, but will transcribe without its vocabulary from now on.`;
}
