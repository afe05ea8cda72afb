// The New Sermon form as data: the choices a Church Profile presets, the notes the form
// shows, and the project the choices make.
import { engineForModel, engineLanguageWarning } from "../../dependencies/catalogues";
import { stripExtension, fileName } from "../../shell/kit/format";
import { newId } from "../subtitleBlock";
import { copyPreferences, nowIso, SCHEMA_VERSION, type ChurchProfile, type CleanupMode, type SermonProject } from "./sermonRecords";

export interface Recording {
  path: string;
  filename: string;
  /** Seconds; null when the probe failed. */
  durationSeconds: number | null;
}

export interface SermonChoices {
  speakerId: string | null;
  language: string;
  cleanupMode: CleanupMode;
}

/** What choosing the profile sets: its default speaker, language and clean-up mode. */
export function choicesForProfile(profile: ChurchProfile): SermonChoices {
  return { speakerId: profile.defaultSpeakerId, language: profile.defaultLanguage, cleanupMode: profile.defaultCleanupMode };
}

/**
 * The recording's length as the form shows it: "{rounded minutes} minutes", "1 minute", or
 * "under a minute" for a recording that rounds to none; empty when unknown.
 */
export function recordingMinutes(durationSeconds: number | null): string {
  if (durationSeconds === null) return "";
  const minutes = Math.round(durationSeconds / 60);
  if (minutes === 0) return "under a minute";
  return minutes === 1 ? "1 minute" : `${minutes} minutes`;
}

/** The note under the read-only vocabulary: where it comes from, or that the model's engine ignores it. */
export function vocabularyNote(model: string): string {
  const engine = engineForModel(model);
  return engine.vocabulary ? "From the Church Profile — edit it there to change what's fed to transcription." : `${engine.title} does not use it — only Whisper models do.`;
}

/** The model's warning for a language its engine cannot transcribe, or null. */
export const modelLanguageWarning = (model: string, language: string): string | null => engineLanguageWarning(engineForModel(model), language);

/** The new project: titled after the recording's file name, with empty transcript, references and translation. */
export function buildSermonProject(recording: Recording, profile: ChurchProfile, choices: SermonChoices, model: string, now: number): SermonProject {
  const time = nowIso(now);
  return {
    id: newId("sermon"),
    schemaVersion: SCHEMA_VERSION,
    title: fileName(stripExtension(recording.filename)),
    date: null,
    churchProfileId: profile.id,
    speakerId: choices.speakerId,
    sermonLanguage: choices.language,
    bibleTranslationId: profile.defaultBibleTranslationId,
    cleanupMode: choices.cleanupMode,
    media: { path: recording.path, filename: recording.filename, durationSeconds: recording.durationSeconds },
    transcriptionSettings: { model },
    segments: [],
    bibleReferences: [],
    translation: null,
    exportPreferences: copyPreferences(profile.defaultExportPreferences),
    createdAt: time,
    modifiedAt: time,
  };
}
