// The transcript screen's rules as plain functions: which caption track to fetch first, how
// tracks are named, which language Whisper is told, how lines are grouped into paragraphs,
// when a Whisper transcript is useless, and the texts made for the clipboard and for saving.
import { languageName } from "../../shell/languages";
import { codePointLength, firstCodePoints } from "../../subtitles/textLength";
import type { CaptionTrack, YoutubeVideo } from "./youtubeCommands";

/** A transcript entry: the subtitle reader's block (times in seconds). */
export interface TranscriptEntry {
  id: string;
  startTime: number;
  endTime: number;
  text: string;
}

/** A shown row: one entry, or one paragraph of entries. */
export interface TranscriptRow {
  id: string;
  startTime: number;
  endTime: number;
  text: string;
}

export type TranscriptLayout = "lines" | "paragraphs" | "text";

export const LAYOUT_CHOICES: readonly { value: TranscriptLayout; label: string }[] = [
  { value: "lines", label: "Lines" },
  { value: "paragraphs", label: "Paragraphs" },
  { value: "text", label: "Plain text" },
];

/** The source value of the speech-recognition transcript in the source list. */
export const WHISPER_SOURCE = "__whisper__";

export const PARAGRAPH_MIN_CHARS = 120;
export const PARAGRAPH_MAX_CHARS = 360;
export const PARAGRAPH_GAP_SECONDS = 2.5;

/** Fewer non-empty lines than this are never judged as a failed transcript. */
export const REPETITION_MIN_LINES = 6;
export const REPETITION_SHARE = 0.2;

/** A video this long or longer gets the warning that transcribing it takes hours. */
export const LONG_VIDEO_SECONDS = 5400;
/** From an hour on, timestamps carry the hours. */
export const HOUR_SECONDS = 3600;

/** The part of a language code before its first "-", in lower case. */
export function languageBase(code: string): string {
  return code.split("-")[0].toLowerCase();
}

/** White space runs as single spaces, trimmed. */
export function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/**
 * The track fetched first for the user's language: a manual track in that language, else any
 * in it, else a manual English track, else any English one, else the first manual track,
 * else the first track; null for no tracks.
 */
export function pickDefaultCaptionTrack(tracks: readonly CaptionTrack[], language: string): CaptionTrack | null {
  const wanted = language.toLowerCase();
  const inLanguage = (code: string) => (track: CaptionTrack) => languageBase(track.lang) === code;
  const manual = (track: CaptionTrack) => !track.auto;
  const levels: ((track: CaptionTrack) => boolean)[] = [
    (track) => manual(track) && inLanguage(wanted)(track),
    inLanguage(wanted),
    (track) => manual(track) && inLanguage("en")(track),
    inLanguage("en"),
    manual,
    () => true,
  ];
  for (const level of levels) {
    const found = tracks.find(level);
    if (found) return found;
  }
  return null;
}

/** The track's name; without one, its language's name (or that of its base code); automatic tracks say so. */
export function captionTrackLabel(track: CaptionTrack): string {
  let label = track.name;
  if (label === "") {
    label = languageName(track.lang);
    if (label === track.lang.toUpperCase()) label = languageName(languageBase(track.lang));
  }
  return track.auto ? `${label} (auto-generated)` : label;
}

/**
 * The language Whisper is told: the chosen track's, else that of a track marked "-orig" (the
 * spoken original), else that of the only automatic track, else the video's own, else the
 * user's transcription language.
 */
export function whisperLanguageFor(video: YoutubeVideo, source: string, savedLanguage: string): string {
  if (source !== "" && video.tracks.some((track) => track.lang === source)) return languageBase(source);
  const original = video.tracks.find((track) => track.lang.endsWith("-orig"));
  if (original) return languageBase(original.lang);
  const automatic = video.tracks.filter((track) => track.auto);
  if (automatic.length === 1) return languageBase(automatic[0].lang);
  if (video.language !== "") return languageBase(video.language);
  return savedLanguage;
}

const SENTENCE_END = /[.!?…]["'’”)\]]?$/u;

/**
 * The entries joined into paragraphs: a new paragraph starts after a pause of
 * `PARAGRAPH_GAP_SECONDS`, after a finished sentence once the paragraph has
 * `PARAGRAPH_MIN_CHARS`, and before the paragraph would pass `PARAGRAPH_MAX_CHARS`.
 */
export function groupIntoParagraphs(entries: readonly TranscriptEntry[]): TranscriptRow[] {
  const paragraphs: TranscriptRow[] = [];
  let open: TranscriptRow | null = null;
  for (const entry of entries) {
    const text = collapseWhiteSpace(entry.text);
    if (text === "") continue;
    if (open === null) {
      open = { id: entry.id, startTime: entry.startTime, endTime: entry.endTime, text };
      continue;
    }
    const length = codePointLength(open.text);
    const pause = entry.startTime - open.endTime >= PARAGRAPH_GAP_SECONDS;
    const sentenceDone = SENTENCE_END.test(open.text) && length >= PARAGRAPH_MIN_CHARS;
    const overflow = length + 1 + codePointLength(text) > PARAGRAPH_MAX_CHARS;
    if (pause || sentenceDone || overflow) {
      paragraphs.push(open);
      open = { id: entry.id, startTime: entry.startTime, endTime: entry.endTime, text };
    } else {
      open = { ...open, endTime: entry.endTime, text: `${open.text} ${text}` };
    }
  }
  if (open !== null) paragraphs.push(open);
  return paragraphs;
}

export type WhisperFailure = "empty" | "looped";

/** "empty" when Whisper wrote no text; "looped" when a few lines repeat through most of it. */
export function detectWhisperFailure(entries: readonly TranscriptEntry[]): WhisperFailure | null {
  const texts = entries.map((entry) => collapseWhiteSpace(entry.text).toLowerCase()).filter((text) => text !== "");
  if (texts.length === 0) return "empty";
  if (texts.length < REPETITION_MIN_LINES) return null;
  const distinct = new Set(texts).size;
  return distinct <= Math.max(2, Math.floor(texts.length * REPETITION_SHARE)) ? "looped" : null;
}

const WHISPER_FAILURE_TEXT: Record<WhisperFailure, string> = {
  empty: "Whisper found no speech in this audio.",
  looped: "Whisper got stuck repeating the same line, which means it could not follow the audio.",
};

/** What the user is told about a useless Whisper transcript, pointing at the captions when there are some. */
export function whisperFailureSentence(failure: WhisperFailure, hasTracks: boolean): string {
  const advice = hasTracks
    ? "This is usual for music and heavily scored video. Pick one of the video's own caption tracks instead — they will be far better here."
    : "This is usual for music and heavily scored video, where there is no clear speech to recognise.";
  return `${WHISPER_FAILURE_TEXT[failure]} ${advice}`;
}

/** "1:02:05" with hours, "2:05" without (minutes within the hour); whole seconds, never negative. */
export function formatTimestamp(seconds: number, withHours: boolean): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const two = (n: number) => String(n).padStart(2, "0");
  const secs = two(whole % 60);
  return withHours ? `${hours}:${two(minutes)}:${secs}` : `${minutes}:${secs}`;
}

/** Whether the video's timestamps carry hours. */
export const timestampsWithHours = (video: YoutubeVideo | null): boolean => (video?.duration ?? 0) >= HOUR_SECONDS;

/** A video title as a file name: no characters file systems refuse, single spaces, at most 80 characters. */
export function transcriptFileStem(title: string): string {
  const cleaned = collapseWhiteSpace(title.replace(/[\\/:*?"<>|]/g, ""));
  const stem = firstCodePoints(cleaned, 80);
  return stem === "" ? "transcript" : stem;
}

/**
 * The language part of a saved transcript's name: "." and the language Whisper was told for
 * its transcript, else "." and the caption track's code before its first "-"; none when empty.
 */
export function transcriptLanguageSuffix(source: string, whisperLanguage: string): string {
  const language = source === WHISPER_SOURCE ? whisperLanguage : source.split("-")[0];
  return language === "" ? "" : `.${language}`;
}

/** The save dialog's proposed name: the title as a file name, the language suffix and ".srt". */
export function transcriptSaveName(title: string, source: string, whisperLanguage: string): string {
  return `${transcriptFileStem(title)}${transcriptLanguageSuffix(source, whisperLanguage)}.srt`;
}

/** The rows shown: each entry in "lines", paragraphs otherwise. */
export function transcriptRows(entries: readonly TranscriptEntry[], layout: TranscriptLayout): TranscriptRow[] {
  if (layout !== "lines") return groupIntoParagraphs(entries);
  return entries.map((entry) => ({ id: entry.id, startTime: entry.startTime, endTime: entry.endTime, text: collapseWhiteSpace(entry.text) }));
}

/** The transcript without times: lines one per line, paragraphs separated by a blank line. */
export function transcriptPlainText(rows: readonly TranscriptRow[], layout: TranscriptLayout): string {
  return rows.map((row) => row.text).join(layout === "lines" ? "\n" : "\n\n");
}

/** What Copy puts on the clipboard: the plain text, or each row after its time in square brackets. */
export function transcriptCopyText(rows: readonly TranscriptRow[], layout: TranscriptLayout, withHours: boolean): string {
  if (layout === "text") return transcriptPlainText(rows, layout);
  return rows.map((row) => `[${formatTimestamp(row.startTime, withHours)}] ${row.text}`).join(layout === "lines" ? "\n" : "\n\n");
}

/** The video's page at a moment, for the timestamp buttons. */
export function videoPageAt(video: YoutubeVideo, seconds: number): string {
  return `${video.webpageUrl}&t=${Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0))}s`;
}
