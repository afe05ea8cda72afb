// The records of Sermon Mode as they are kept on disk: a sermon project (one recording, its
// transcript, Bible references, an optional translation and export preferences) and a Church
// Profile (speakers, vocabulary and defaults), with the fixed choices the screens offer and the
// readers that turn a file's JSON into a record the screens can rely on.
import { mediaExtensions } from "../../media/mediaKinds";
import type { BibleReference } from "../bible/bibleReference";
import { DEFAULT_BIBLE_TRANSLATION } from "../bible/bibleCommands";
import { newId, type SubtitleBlock } from "../subtitleBlock";

export const SCHEMA_VERSION = 1;

export type CleanupMode = "verbatim" | "clean" | "publication";
export type SermonExportFormat = "srt" | "vtt" | "txt";

export interface ExportPreferences {
  /** In the order "srt", "vtt", "txt". */
  formats: SermonExportFormat[];
  includeReferenceAnnotations: boolean;
  includePassageText: boolean;
}

export interface SermonMedia {
  path: string;
  filename: string;
  durationSeconds: number | null;
}

export interface SermonTranslation {
  targetLanguage: string;
  /** The transcript's segments translated, with the same identifiers. */
  segments: SubtitleBlock[];
  /** ISO time. */
  completedAt: string;
  /** The transcript changed after it was translated. */
  outdated: boolean;
}

export interface SermonProject {
  /** "sermon-" and a UUID. */
  id: string;
  schemaVersion: number;
  title: string;
  date: null;
  churchProfileId: string;
  speakerId: string | null;
  /** ISO 639-1. */
  sermonLanguage: string;
  bibleTranslationId: string;
  cleanupMode: CleanupMode;
  media: SermonMedia;
  transcriptionSettings: { model: string; useGpu?: boolean };
  segments: SubtitleBlock[];
  bibleReferences: BibleReference[];
  translation: SermonTranslation | null;
  exportPreferences: ExportPreferences;
  createdAt: string;
  modifiedAt: string;
}

/** One entry of "index.json". */
export interface SermonSummary {
  id: string;
  title: string;
  date: null;
  churchProfileId: string;
  modifiedAt: string;
}

export interface ChurchSpeaker {
  /** "speaker-" and a UUID. */
  id: string;
  name: string;
}

export interface ChurchProfile {
  /** "church-" and a UUID. */
  id: string;
  schemaVersion: number;
  name: string;
  defaultLanguage: string;
  defaultBibleTranslationId: string;
  defaultSpeakerId: string | null;
  speakers: ChurchSpeaker[];
  vocabulary: string;
  defaultCleanupMode: CleanupMode;
  defaultExportPreferences: ExportPreferences;
  createdAt: string;
  modifiedAt: string;
}

export const EXPORT_FORMAT_ORDER: readonly SermonExportFormat[] = ["srt", "vtt", "txt"];

export const DEFAULT_EXPORT_PREFERENCES: Readonly<ExportPreferences> = {
  formats: ["srt"],
  includeReferenceAnnotations: true,
  includePassageText: false,
};

export const CLEANUP_MODES: readonly { mode: CleanupMode; label: string; description: string }[] = [
  { mode: "verbatim", label: "Verbatim", description: "Preserve the spoken wording as closely as practical." },
  { mode: "clean", label: "Clean", description: "Remove obvious speech artifacts while preserving meaning and natural style." },
  { mode: "publication", label: "Publication", description: "A more polished transcript suitable for publication." },
];

export const cleanupModeLabel = (mode: CleanupMode): string => CLEANUP_MODES.find((entry) => entry.mode === mode)?.label ?? mode;

/** The Bible translations a sermon can use. */
export const BIBLE_TRANSLATION_CHOICES: readonly { id: string; name: string; language: string }[] = [
  { id: DEFAULT_BIBLE_TRANSLATION, name: "World English Bible", language: "en" },
];

/** The open dialog's filter for recordings: the video and audio extensions of the media lists. */
export const RECORDING_FILTER = { name: "Sermon Recording", extensions: [...mediaExtensions] };

export const UNNAMED_CHURCH = "Unnamed church";

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
const SERMON_ID = new RegExp(`^sermon-${UUID}$`, "i");
const CHURCH_ID = new RegExp(`^church-${UUID}$`, "i");

/** Whether the text has the form of a sermon id; only such ids name files. */
export const isSermonId = (id: unknown): id is string => typeof id === "string" && SERMON_ID.test(id);
/** Whether the text has the form of a Church Profile id; only such ids name files. */
export const isChurchId = (id: unknown): id is string => typeof id === "string" && CHURCH_ID.test(id);

export const nowIso = (now: number): string => new Date(now).toISOString();

export function projectSummary(project: SermonProject): SermonSummary {
  return { id: project.id, title: project.title, date: null, churchProfileId: project.churchProfileId, modifiedAt: project.modifiedAt };
}

export function newChurchProfile(now: number): ChurchProfile {
  const time = nowIso(now);
  return {
    id: newId("church"),
    schemaVersion: SCHEMA_VERSION,
    name: "",
    defaultLanguage: "en",
    defaultBibleTranslationId: DEFAULT_BIBLE_TRANSLATION,
    defaultSpeakerId: null,
    speakers: [],
    vocabulary: "",
    defaultCleanupMode: "clean",
    defaultExportPreferences: copyPreferences(DEFAULT_EXPORT_PREFERENCES),
    createdAt: time,
    modifiedAt: time,
  };
}

export const newSpeaker = (name = ""): ChurchSpeaker => ({ id: newId("speaker"), name });

export const copyPreferences = (preferences: ExportPreferences): ExportPreferences => ({ ...preferences, formats: [...preferences.formats] });

/** The formats in their fixed order, each once. */
export function orderedFormats(formats: Iterable<unknown>): SermonExportFormat[] {
  const wanted = new Set(formats);
  return EXPORT_FORMAT_ORDER.filter((format) => wanted.has(format));
}

// ---- reading files ------------------------------------------------------------------------

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => value !== null && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isCleanupMode = (value: unknown): value is CleanupMode => CLEANUP_MODES.some((entry) => entry.mode === value);

function readPreferences(value: unknown): ExportPreferences {
  if (!isObject(value)) return copyPreferences(DEFAULT_EXPORT_PREFERENCES);
  return {
    formats: Array.isArray(value.formats) ? orderedFormats(value.formats) : [...DEFAULT_EXPORT_PREFERENCES.formats],
    includeReferenceAnnotations:
      typeof value.includeReferenceAnnotations === "boolean" ? value.includeReferenceAnnotations : DEFAULT_EXPORT_PREFERENCES.includeReferenceAnnotations,
    includePassageText: typeof value.includePassageText === "boolean" ? value.includePassageText : DEFAULT_EXPORT_PREFERENCES.includePassageText,
  };
}

/** The segments that have an id, two times and a text; renumbered from 1. */
function readSegments(value: unknown): SubtitleBlock[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is Fields => isObject(item) && typeof item.id === "string" && finite(item.startTime) && finite(item.endTime))
    .map((item, i) => ({ id: item.id as string, index: i + 1, startTime: item.startTime as number, endTime: item.endTime as number, text: text(item.text) }));
}

const whole = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value);

function readReferences(value: unknown): BibleReference[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (item): item is BibleReference =>
      isObject(item) &&
      typeof item.id === "string" &&
      typeof item.bookId === "string" &&
      typeof item.startSegmentId === "string" &&
      whole(item.chapter) &&
      whole(item.startVerse) &&
      (item.endVerse === null || whole(item.endVerse)) &&
      finite(item.startTimestamp) &&
      typeof item.status === "string",
  );
}

function readTranslation(value: unknown): SermonTranslation | null {
  if (!isObject(value) || typeof value.targetLanguage !== "string") return null;
  return {
    targetLanguage: value.targetLanguage,
    segments: readSegments(value.segments),
    completedAt: text(value.completedAt),
    outdated: value.outdated === true,
  };
}

/**
 * A project from the parsed JSON of the file "{id}.json". The file's name gives the id, so a
 * copy renamed by hand is its own project. Fields that are missing or of the wrong type take
 * their empty value; anything but a JSON object is refused.
 */
export function readSermonProject(value: unknown, id: string): SermonProject {
  if (!isObject(value)) throw new Error("The file does not hold a sermon project.");
  const media = isObject(value.media) ? value.media : {};
  const settings = isObject(value.transcriptionSettings) ? value.transcriptionSettings : {};
  return {
    id,
    schemaVersion: finite(value.schemaVersion) ? value.schemaVersion : SCHEMA_VERSION,
    title: text(value.title),
    date: null,
    churchProfileId: text(value.churchProfileId),
    speakerId: typeof value.speakerId === "string" ? value.speakerId : null,
    sermonLanguage: text(value.sermonLanguage, "en"),
    bibleTranslationId: text(value.bibleTranslationId, DEFAULT_BIBLE_TRANSLATION),
    cleanupMode: isCleanupMode(value.cleanupMode) ? value.cleanupMode : "verbatim",
    media: { path: text(media.path), filename: text(media.filename), durationSeconds: finite(media.durationSeconds) ? media.durationSeconds : null },
    transcriptionSettings: {
      model: text(settings.model),
      ...(typeof settings.useGpu === "boolean" ? { useGpu: settings.useGpu } : {}),
    },
    segments: readSegments(value.segments),
    bibleReferences: readReferences(value.bibleReferences),
    translation: readTranslation(value.translation),
    exportPreferences: readPreferences(value.exportPreferences),
    createdAt: text(value.createdAt),
    modifiedAt: text(value.modifiedAt),
  };
}

/** A Church Profile from the parsed JSON of "{id}.json"; the file's name gives the id. */
export function readChurchProfile(value: unknown, id: string): ChurchProfile {
  if (!isObject(value)) throw new Error("The file does not hold a Church Profile.");
  const speakers = Array.isArray(value.speakers)
    ? value.speakers.filter((item): item is Fields => isObject(item) && typeof item.id === "string").map((item) => ({ id: item.id as string, name: text(item.name) }))
    : [];
  const defaultSpeakerId = typeof value.defaultSpeakerId === "string" && speakers.some((speaker) => speaker.id === value.defaultSpeakerId) ? value.defaultSpeakerId : null;
  return {
    id,
    schemaVersion: finite(value.schemaVersion) ? value.schemaVersion : SCHEMA_VERSION,
    name: text(value.name),
    defaultLanguage: text(value.defaultLanguage, "en"),
    defaultBibleTranslationId: text(value.defaultBibleTranslationId, DEFAULT_BIBLE_TRANSLATION),
    defaultSpeakerId,
    speakers,
    vocabulary: text(value.vocabulary),
    defaultCleanupMode: isCleanupMode(value.defaultCleanupMode) ? value.defaultCleanupMode : "clean",
    defaultExportPreferences: readPreferences(value.defaultExportPreferences),
    createdAt: text(value.createdAt),
    modifiedAt: text(value.modifiedAt),
  };
}

/** The index entries that are summaries; null when the value is not a list at all. */
export function readIndex(value: unknown): SermonSummary[] | null {
  if (!Array.isArray(value)) return null;
  return value
    .filter((item): item is Fields => isObject(item) && typeof item.id === "string")
    .map((item) => ({ id: item.id as string, title: text(item.title), date: null, churchProfileId: text(item.churchProfileId), modifiedAt: text(item.modifiedAt) }));
}

/** The profile's display name: its name, or "Unnamed church" when blank. */
export const churchDisplayName = (profile: Pick<ChurchProfile, "name">): string => (profile.name.trim() === "" ? UNNAMED_CHURCH : profile.name.trim());
