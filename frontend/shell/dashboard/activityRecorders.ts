// What each feature records in the activity log when a job succeeds. A feature hands over
// what it has (an output path, a transcript, counts); only counts, languages and model names
// are kept. Reading a file to count its cues is best-effort: when it fails the event is
// still recorded, with 0 cues.
import { files } from "../bridge/pageServices";
import { isUndeterminedLanguage } from "../languages";
import { fileExtension } from "../kit/format";
import { recordActivity, type ActivityKind } from "./activityLog";
import { countCues, type CueCount } from "./cueCount";

const IMAGE_SUBTITLE_EXTENSIONS = new Set(["sup", "sub", "idx"]);

async function countFileCues(path: string): Promise<CueCount> {
  try {
    return countCues(await files.readText(path));
  } catch {
    return { cues: 0, seconds: 0 };
  }
}

async function recordSubtitleFile(kind: ActivityKind, path: string, fields: { language?: string; model?: string } = {}): Promise<void> {
  const { cues, seconds } = await countFileCues(path);
  recordActivity({ kind, cues, seconds, ...fields });
}

/** A file transcription has written its subtitle file. */
export function recordTranscription(subtitlePath: string, language: string, model: string): Promise<void> {
  return recordSubtitleFile("transcribe", subtitlePath, { language, model });
}

/** A microphone session stopped after recognising at least one phrase. */
export function recordLiveTranscription(phrases: number, secondsHeard: number, language: string, model: string): void {
  if (phrases < 1) return;
  recordActivity({ kind: "transcribe", cues: phrases, seconds: secondsHeard, language, model });
}

/** An extraction has written its file; image subtitles count 0 cues. */
export async function recordExtraction(outputPath: string): Promise<void> {
  if (IMAGE_SUBTITLE_EXTENSIONS.has(fileExtension(outputPath))) {
    recordActivity({ kind: "extract", cues: 0 });
    return;
  }
  await recordSubtitleFile("extract", outputPath);
}

/** An embedding has finished. */
export function recordEmbedding(): void {
  recordActivity({ kind: "embed", cues: 0 });
}

/** A conversion succeeded, with the subtitle count it reports (0 when missing). */
export function recordConversion(subtitleCount?: number | null): void {
  recordActivity({ kind: "convert", cues: typeof subtitleCount === "number" && Number.isFinite(subtitleCount) ? subtitleCount : 0 });
}

/** A YouTube transcript has been fetched. */
export function recordYoutubeTranscript(transcript: string, captionLanguage: string): void {
  const { cues, seconds } = countCues(transcript);
  recordActivity({ kind: "youtube", cues, seconds, language: captionLanguage });
}

function isAutomatic(language: string | null | undefined): boolean {
  return language === null || language === undefined || language.toLowerCase() === "auto" || isUndeterminedLanguage(language);
}

/** An AI translation batch finished; nothing is recorded when it translated no line. */
export function recordTranslationBatch(linesTranslated: number, sourceLanguage: string | null | undefined, target: string): void {
  if (linesTranslated < 1) return;
  recordActivity({ kind: "translate", cues: linesTranslated, target, ...(isAutomatic(sourceLanguage) ? {} : { language: sourceLanguage as string }) });
}

/** A dubbing run saved the dubbed video; no length is recorded when its takes have none. */
export function recordDub(linesWithSpeech: number, clipSeconds: number, sourceLanguage: string, target: string, engine: string): void {
  recordActivity({ kind: "dub", cues: linesWithSpeech, ...(clipSeconds > 0 ? { seconds: clipSeconds } : {}), language: sourceLanguage, target, model: engine });
}
