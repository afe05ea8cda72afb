// The export of a sermon: the transcript (or its translation) as SRT and WebVTT through the
// subtitle writer, and as plain text with the Bible references and, if wanted, their passage
// text. Files are named after the sermon's title, made safe for every file system.
import { writeTextAtomic } from "../../shell/atomicWrite";
import { failureText } from "../../shell/bridge/bridge";
import { dialogs, files, paths } from "../../shell/bridge/pageServices";
import { askConfirm } from "../../shell/kit/dialogs";
import { isReservedDeviceName, NOT_IN_FILE_NAMES } from "../../shell/kit/fileNames";
import { formatCount } from "../../shell/kit/format";
import { languageName } from "../../shell/languages";
import { getBiblePassage, type BiblePassage, type BibleVerse, type PassageRequest } from "../bible/bibleCommands";
import { referenceLabel, type BibleReference } from "../bible/bibleReference";
import { plainSubtitleText } from "../formatting";
import type { SubtitleBlock } from "../subtitleBlock";
import { exportSubtitles } from "../subtitleExport";
import type { ExportPreferences, SermonExportFormat, SermonProject } from "./sermonRecords";

export const NOTHING_TO_EXPORT = "There is no text to export yet.";
export const OUTDATED_EXPORT_WARNING = "The transcript changed after it was translated — this translation may not match it.";
export const EXPORT_FOLDER_TITLE = "Choose a folder to export to";

const FALLBACK_NAME = "sermon";

/** The title as the start of a file name; "sermon" when nothing usable is left. */
export function exportBaseName(title: string): string {
  const name = title
    .replace(NOT_IN_FILE_NAMES, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/[. ]+$/, "");
  return name === "" || isReservedDeviceName(name) ? FALLBACK_NAME : name;
}

/** The names of the files an export creates: "{title}.srt", or "{title}.es.srt" for a Spanish translation. */
export function exportFileNames(title: string, formats: readonly SermonExportFormat[], translationLanguage: string | null): string[] {
  const base = exportBaseName(title) + (translationLanguage ? `.${translationLanguage}` : "");
  return formats.map((format) => `${base}.${format}`);
}

/** What an export writes: the chosen text's segments that have text, and the translation's language when it is the translation. */
export interface ExportSource {
  segments: SubtitleBlock[];
  translationLanguage: string | null;
}

export function exportSource(project: SermonProject, useTranslation: boolean): ExportSource {
  const translation = useTranslation ? project.translation : null;
  const segments = (translation ? translation.segments : project.segments).filter((segment) => segment.text.trim() !== "");
  return { segments, translationLanguage: translation?.targetLanguage ?? null };
}

/** The choice between the transcript and its translation. */
export const sourceChoiceLabel = (kind: "original" | "translation", language: string): string =>
  `${kind === "original" ? "Original" : "Translation"} (${languageName(language)})`;

/** "[m:ss]", or "[h:mm:ss]" from one hour on; seconds rounded. */
export function annotationTime(seconds: number): string {
  const total = Math.max(0, Math.round(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = String(total % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

/** The references the text mentions: not ignored, starting in one of the segments. */
export function annotatedReferences(segments: readonly SubtitleBlock[], references: readonly BibleReference[]): BibleReference[] {
  const ids = new Set(segments.map((segment) => segment.id));
  return references.filter((reference) => reference.status !== "ignored" && ids.has(reference.startSegmentId));
}

export interface TxtOptions {
  annotations: boolean;
  /** Verses by reference id; none when passage text is off. */
  passages?: ReadonlyMap<string, readonly BibleVerse[]>;
}

/**
 * The plain-text transcript: per segment, with annotations on, one block per reference that
 * starts in it ("[time] label", then its verses indented by four spaces, then an empty line),
 * then the segment's text and an empty line. Ends with exactly one line break.
 */
export function sermonTxt(segments: readonly SubtitleBlock[], references: readonly BibleReference[], options: TxtOptions): string {
  const lines: string[] = [];
  const mentioned = options.annotations ? annotatedReferences(segments, references) : [];
  for (const segment of segments) {
    for (const reference of mentioned.filter((candidate) => candidate.startSegmentId === segment.id)) {
      lines.push(`[${annotationTime(segment.startTime)}] ${referenceLabel(reference)}`);
      for (const verse of options.passages?.get(reference.id) ?? []) lines.push(`    ${verse.verse} ${verse.text}`);
      lines.push("");
    }
    lines.push(plainSubtitleText(segment.text).trim(), "");
  }
  return `${lines.join("\n").replace(/\n+$/, "")}\n`;
}

export type PassageLookup = (request: PassageRequest) => Promise<BiblePassage>;

/** The verses of each reference; a failed lookup leaves that one out and is counted. */
export async function fetchPassages(
  references: readonly BibleReference[],
  translationId: string,
  lookup: PassageLookup = getBiblePassage,
): Promise<{ passages: Map<string, BibleVerse[]>; failed: number }> {
  const passages = new Map<string, BibleVerse[]>();
  let failed = 0;
  for (const reference of references) {
    try {
      const passage = await lookup({ translationId, bookId: reference.bookId, chapter: reference.chapter, startVerse: reference.startVerse, endVerse: reference.endVerse });
      passages.set(reference.id, passage.verses);
    } catch (error) {
      console.warn(`[SermonExport] Could not look up ${referenceLabel(reference)}:`, failureText(error));
      failed++;
    }
  }
  return { passages, failed };
}

/** "Exported 2 files to {folder}", with the failed lookups when there were any. */
export function exportDoneText(fileCount: number, folder: string, failedLookups: number): string {
  const done = `Exported ${formatCount(fileCount, "file")} to ${folder}`;
  if (failedLookups === 0) return done;
  const pronoun = failedLookups === 1 ? "its" : "their";
  return `${done} — ${formatCount(failedLookups, "reference")} could not be looked up, so ${pronoun} passage text was left out.`;
}

/** The texts of the chosen formats, by file name. */
export async function exportTexts(
  project: SermonProject,
  useTranslation: boolean,
  preferences: ExportPreferences,
  lookup: PassageLookup = getBiblePassage,
): Promise<{ files: { name: string; text: string }[]; failedLookups: number }> {
  const { segments, translationLanguage } = exportSource(project, useTranslation);
  const names = exportFileNames(project.title, preferences.formats, translationLanguage);
  let passages: Map<string, BibleVerse[]> | undefined;
  let failedLookups = 0;
  // Passages are wanted only where they are written: in the text file, under the annotations.
  if (preferences.formats.includes("txt") && preferences.includeReferenceAnnotations && preferences.includePassageText) {
    const fetched = await fetchPassages(annotatedReferences(segments, project.bibleReferences), project.bibleTranslationId, lookup);
    passages = fetched.passages;
    failedLookups = fetched.failed;
  }
  const texts = preferences.formats.map((format, i) => ({
    name: names[i],
    text: format === "txt" ? sermonTxt(segments, project.bibleReferences, { annotations: preferences.includeReferenceAnnotations, passages }) : exportSubtitles(segments, format),
  }));
  return { files: texts, failedLookups };
}

export interface ExportServices {
  chooseFolder: () => Promise<string | null>;
  /** Asked when some of the files exist already; true replaces them. */
  confirmReplace: (folder: string, existing: readonly string[]) => Promise<boolean>;
  exists: (path: string) => Promise<boolean>;
  write: (path: string, text: string) => Promise<void>;
  lookup: PassageLookup;
}

export const replaceQuestion = (folder: string, existing: readonly string[]): string => `These already exist in ${folder}:\n${existing.join("\n")}`;

export const DEFAULT_EXPORT_SERVICES: ExportServices = {
  chooseFolder: async () => (await dialogs.open({ title: EXPORT_FOLDER_TITLE, directory: true }))?.[0] ?? null,
  confirmReplace: (folder, existing) => askConfirm("Replace existing files?", replaceQuestion(folder, existing), "Replace"),
  exists: files.exists,
  write: writeTextAtomic,
  lookup: getBiblePassage,
};

/**
 * Asks for the folder, asks before replacing files, writes every chosen format and answers
 * the done text; null when the user stopped at a question. Failures reject with their sentence.
 */
export async function exportSermon(
  project: SermonProject,
  useTranslation: boolean,
  preferences: ExportPreferences,
  services: ExportServices = DEFAULT_EXPORT_SERVICES,
): Promise<string | null> {
  if (exportSource(project, useTranslation).segments.length === 0) throw new Error(NOTHING_TO_EXPORT);
  const folder = await services.chooseFolder();
  if (folder === null) return null;
  const { translationLanguage } = exportSource(project, useTranslation);
  const names = exportFileNames(project.title, preferences.formats, translationLanguage);
  const existing: string[] = [];
  for (const name of names) if (await services.exists(paths.join(folder, name))) existing.push(name);
  if (existing.length > 0 && !(await services.confirmReplace(folder, existing))) return null;
  const { files: texts, failedLookups } = await exportTexts(project, useTranslation, preferences, services.lookup);
  for (const file of texts) await services.write(paths.join(folder, file.name), file.text);
  return exportDoneText(texts.length, folder, failedLookups);
}
