// The long jobs of Sermon Mode, as the workspace starts them through `sermonJobs`: the
// transcription (with the AI clean-up the sermon asks for and the rule-based reference
// detection), the translation of the transcript, and the AI-assisted reference detection. Each
// is made from the project as it is when the user asks, and hands back a change of the project
// and the notices for the user.
import { cancelTranscription, transcribeMedia, type TranscribeRequest } from "../../media/mediaCommands";
import { failureText, isCancellation } from "../../shell/bridge/bridge";
import { getClock } from "../../shell/clock";
import { formatCount } from "../../shell/kit/format";
import { languageName } from "../../shell/languages";
import { transcribeProgress, type TranscribeProgressStore } from "../../transcribe/transcribeProgress";
import { aiCleanupSubtitles, isUsableResult, type AiProgress } from "../ai/aiBatchRunner";
import { aiTranslate, PartialTranslationError } from "../ai/aiTranslate";
import { isCancelled } from "../ai/cancellation";
import { chatComplete, type ChatRequest } from "../ai/chatClient";
import { getDeepSeekKey } from "../ai/provider";
import type { CleanupGoal } from "../ai/prompts";
import { detectReferencesWithAi } from "../bible/aiReferenceDetector";
import { loadBooksForValidation, type BibleBookSummary } from "../bible/bibleCommands";
import { mergeReferences, type BibleReference } from "../bible/bibleReference";
import { detectReferences } from "../bible/referenceParser";
import type { SubtitleBlock } from "../subtitleBlock";
import { readSubtitleBlocks } from "../subtitleFile";
import { churchProfileStore } from "./churchProfileStore";
import { registerSermonJob, type JobStartOptions, type SermonJobSpec } from "./sermonJobStarters";
import { JobCancelledError, type JobContext, type JobNotice, type JobResult } from "./sermonJobs";
import type { CleanupMode, SermonProject } from "./sermonRecords";

export const NO_KEY = {
  translate: "Add a DeepSeek API key in AI Providers to translate.",
  detect: "Add a DeepSeek API key in AI Providers to use AI-assisted detection.",
} as const;
export const CLEANUP_SKIPPED =
  "AI cleanup was skipped because no DeepSeek API key is set — this is the verbatim transcript. Add a key in AI Providers and transcribe again to clean it up.";
export const NOTHING_TRANSLATED = "No line could be translated. Check your connection and DeepSeek key, then try again.";
export const NOTHING_LEFT_TO_CHECK = "Every segment already has a reference — nothing left for AI detection to check.";
export const DETECTING_REFERENCES = "Detecting Bible references…";

/** The AI clean-up goals of each clean-up mode (none for a verbatim transcript). */
export const CLEANUP_GOALS: Record<CleanupMode, readonly CleanupGoal[]> = {
  verbatim: [],
  clean: ["fix"],
  publication: ["fix", "flow", "tighten"],
};

export const noSpeechText = (language: string): string =>
  `No speech was recognised. Check that the recording has audible speech in ${languageName(language)}.`;

export const cleanupFailedSegmentsText = (count: number): string =>
  `AI cleanup could not process ${formatCount(count, "segment")}; ${count === 1 ? "it was" : "they were"} kept as transcribed.`;

export const transcribedText = (segments: number, references: number): string =>
  `Transcribed ${formatCount(segments, "segment")} and found ${formatCount(references, "Bible reference")}.`;

export const translatedText = (language: string, blank: number): string =>
  blank === 0
    ? `Translated to ${languageName(language)}.`
    : `Translated to ${languageName(language)}, but ${formatCount(blank, "line")} could not be translated and ${blank === 1 ? "was" : "were"} left blank. Translate again to retry.`;

/** The pieces of the page the jobs use; the page's own by default, stand-ins in tests. */
export interface PipelineServices {
  transcribe: (request: TranscribeRequest) => Promise<string>;
  cancelTranscription: (path: string) => Promise<boolean>;
  progress: TranscribeProgressStore;
  readSegments: (path: string) => Promise<SubtitleBlock[]>;
  vocabularyOf: (profileId: string) => Promise<string>;
  deepSeekKey: () => Promise<string | null>;
  cleanup: typeof aiCleanupSubtitles;
  translate: typeof aiTranslate;
  chat: (request: ChatRequest) => Promise<string>;
  books: (translationId: string) => Promise<BibleBookSummary[]>;
}

export const pageServices: PipelineServices = {
  transcribe: (request) => transcribeMedia(request),
  cancelTranscription,
  progress: transcribeProgress,
  readSegments: (path) => readSubtitleBlocks(path),
  vocabularyOf: async (profileId) => (await churchProfileStore.loadProfile(profileId))?.vocabulary ?? "",
  deepSeekKey: getDeepSeekKey,
  cleanup: aiCleanupSubtitles,
  translate: aiTranslate,
  chat: chatComplete,
  books: loadBooksForValidation,
};

const quoted = (title: string): string => `“${title}”`;
const percentOf = (done: number, total: number): number | null => (total > 0 ? Math.round((done / total) * 100) : null);

// ---- transcription ------------------------------------------------------------------------------

/** The recording's transcription progress, mirrored as the job's while it lasts; answers the stop. */
function mirrorTranscription(services: PipelineServices, path: string, context: JobContext): () => void {
  const mirror = () => {
    const entry = services.progress.get(path);
    if (!entry) return;
    context.setProgress({ percent: Number.isFinite(entry.progress) ? entry.progress : null, label: `Transcribing — ${entry.status.replace(/_/g, " ")}` });
  };
  services.progress.markStarting(path);
  mirror();
  return services.progress.subscribe(mirror);
}

async function transcribeRecording(services: PipelineServices, project: SermonProject, context: JobContext): Promise<string> {
  const path = project.media.path;
  const stopMirror = mirrorTranscription(services, path, context);
  try {
    const vocabulary = (await services.vocabularyOf(project.churchProfileId)).trim();
    if (context.signal.aborted) throw new JobCancelledError();
    return await services.transcribe({
      video: path,
      language: project.sermonLanguage,
      model: project.transcriptionSettings.model,
      useGpu: project.transcriptionSettings.useGpu,
      initialPrompt: vocabulary,
      parallelJobs: 1,
      signal: context.signal,
    });
  } catch (error) {
    if (context.signal.aborted || isCancellation(error)) throw new JobCancelledError();
    throw error;
  } finally {
    stopMirror();
  }
}

/** The segments after the clean-up of the sermon's mode, and what the user should know of it. */
async function cleanUp(services: PipelineServices, project: SermonProject, segments: SubtitleBlock[], context: JobContext): Promise<{ segments: SubtitleBlock[]; notices: JobNotice[] }> {
  const goals = CLEANUP_GOALS[project.cleanupMode];
  if (goals.length === 0) return { segments, notices: [] };
  const key = await services.deepSeekKey();
  if (!key) return { segments, notices: [{ tone: "warning", text: CLEANUP_SKIPPED }] };
  const progress = (step: AiProgress) =>
    context.setProgress({ percent: percentOf(step.current, step.total), label: `Cleaning up the transcript — ${step.current} / ${step.total}` });
  try {
    const cleaned = await services.cleanup(segments, project.sermonLanguage, key, { goals }, progress, undefined, context.signal);
    const notices: JobNotice[] = cleaned.failed > 0 ? [{ tone: "warning", text: cleanupFailedSegmentsText(cleaned.failed) }] : [];
    return { segments: cleaned.blocks, notices };
  } catch (error) {
    if (context.signal.aborted || isCancelled(error)) throw new JobCancelledError();
    return { segments, notices: [{ tone: "warning", text: `AI cleanup failed, so the verbatim transcript was kept: ${failureText(error)}` }] };
  }
}

export function transcriptionJob(project: SermonProject, services: PipelineServices = pageServices): SermonJobSpec {
  const path = project.media.path;
  return {
    label: `Transcribing sermon ${quoted(project.title)}`,
    onCancel: () => services.cancelTranscription(path),
    work: async (context): Promise<JobResult> => {
      const output = await transcribeRecording(services, project, context);
      const notices: JobNotice[] = [];
      const fallback = services.progress.get(path)?.gpuFallback;
      if (fallback) notices.push({ tone: "warning", text: `Transcribed on the CPU: ${fallback}` });
      const read = await services.readSegments(output);
      if (read.length === 0) throw new Error(noSpeechText(project.sermonLanguage));
      const cleaned = await cleanUp(services, project, read, context);
      notices.push(...cleaned.notices);
      context.setProgress({ percent: null, label: DETECTING_REFERENCES });
      const books = await services.books(project.bibleTranslationId);
      const segments = cleaned.segments;
      const references = detectReferences(segments, project.sermonLanguage, books);
      return {
        update: (current) => ({ ...current, segments, bibleReferences: references, translation: null }),
        notices: [{ tone: "success", text: transcribedText(segments.length, references.length) }, ...notices],
      };
    },
  };
}

// ---- translation --------------------------------------------------------------------------------

const sameIdentifiers = (a: readonly SubtitleBlock[], b: readonly SubtitleBlock[]): boolean =>
  a.length === b.length && a.every((segment, i) => segment.id === b[i].id);

/** The hint that tells the model what it translates. */
export const translationContext = (title: string): string => (title.trim() === "" ? "A church sermon" : `A church sermon, titled ${quoted(title.trim())}`);

async function translateTexts(services: PipelineServices, segments: readonly SubtitleBlock[], project: SermonProject, target: string, key: string, context: JobContext): Promise<(string | null)[]> {
  const rows = segments.map((_, i) => i);
  try {
    const texts = await services.translate({
      sources: segments,
      rows,
      provider: { kind: "key", apiKey: key },
      signal: context.signal,
      sourceLanguage: project.sermonLanguage,
      targetLanguage: target,
      options: { contextHint: translationContext(project.title) },
      onProgress: (step) => context.setProgress({ percent: percentOf(step.current, step.total), label: `Translating — ${step.current} / ${step.total}` }),
    });
    return texts.map((text) => (isUsableResult(text) ? text : null));
  } catch (error) {
    // A refused key part-way keeps the lines finished before it.
    if (error instanceof PartialTranslationError && !context.signal.aborted) return rows.map((row) => {
      const text = error.finished.get(row);
      return isUsableResult(text) ? text : null;
    });
    throw error;
  }
}

export function translationJob(project: SermonProject, options: JobStartOptions, services: PipelineServices = pageServices): SermonJobSpec {
  const target = options.targetLanguage;
  return {
    label: `Translating sermon ${quoted(project.title)}`,
    work: async (context): Promise<JobResult> => {
      const key = await services.deepSeekKey();
      if (!key) throw new Error(NO_KEY.translate);
      const source = project.segments;
      const texts = await translateTexts(services, source, project, target, key, context);
      const blank = texts.filter((text) => text === null).length;
      if (source.length > 0 && blank === source.length) throw new Error(NOTHING_TRANSLATED);
      const translated = source.map((segment, i) => ({ ...segment, text: texts[i] ?? "" }));
      const completedAt = new Date(getClock().now()).toISOString();
      return {
        // Only onto the transcript it was made from: the same segments in the same order.
        update: (current) =>
          sameIdentifiers(current.segments, source)
            ? {
                ...current,
                translation: { targetLanguage: target, segments: translated, completedAt, outdated: current.segments.some((segment, i) => segment.text !== source[i].text) },
              }
            : current,
        notices: [{ tone: blank > 0 ? "warning" : "success", text: translatedText(target, blank) }],
      };
    },
  };
}

// ---- AI reference detection -----------------------------------------------------------------------

export const aiFoundText = (count: number): string => `AI detection found ${formatCount(count, "new reference")} to review.`;
export const aiCancelledText = (count: number): string => `AI detection cancelled. Kept the ${formatCount(count, "reference")} found before stopping.`;
export const aiUnavailableText = (count: number, reason: string): string =>
  `AI detection couldn't process ${formatCount(count, "part")} of the transcript (${reason}). Run it again to retry those parts.`;

/** The segments in which no reference (other than an ignored one) starts. */
export function segmentsToCheck(project: Pick<SermonProject, "segments" | "bibleReferences">): SubtitleBlock[] {
  const covered = new Set(project.bibleReferences.filter((reference) => reference.status !== "ignored").map((reference) => reference.startSegmentId));
  return project.segments.filter((segment) => !covered.has(segment.id));
}

const unreviewed = (references: readonly BibleReference[], source: BibleReference["source"]) =>
  references.filter((reference) => reference.source === source && !reference.userReviewed);

/** The project's references with the new AI ones (of segments that still exist) merged in. */
export function mergeAiReferences(project: SermonProject, found: readonly BibleReference[]): SermonProject {
  const segmentIds = new Set(project.segments.map((segment) => segment.id));
  const existing = project.bibleReferences;
  const fresh = found.filter((reference) => segmentIds.has(reference.startSegmentId));
  return { ...project, bibleReferences: mergeReferences(existing, unreviewed(existing, "deterministic"), [...unreviewed(existing, "ai"), ...fresh]) };
}

export function aiDetectionJob(project: SermonProject, services: PipelineServices = pageServices): SermonJobSpec {
  return {
    label: `Detecting Bible references in ${quoted(project.title)}`,
    work: async (context): Promise<JobResult> => {
      const key = await services.deepSeekKey();
      if (!key) throw new Error(NO_KEY.detect);
      const segments = segmentsToCheck(project);
      if (segments.length === 0) return { notices: [{ tone: "info", text: NOTHING_LEFT_TO_CHECK }] };
      const books = await services.books(project.bibleTranslationId);
      const result = await detectReferencesWithAi({
        segments,
        allSegments: project.segments,
        language: project.sermonLanguage,
        access: key,
        books,
        chat: services.chat,
        signal: context.signal,
        onProgress: (done, total) => context.setProgress({ percent: percentOf(done, total), label: `Checking ${done} / ${total} segments` }),
      });
      const count = result.references.length;
      const notices: JobNotice[] = [result.cancelled ? { tone: "info", text: aiCancelledText(count) } : { tone: "success", text: aiFoundText(count) }];
      if (result.unavailable.length > 0) notices.push({ tone: "warning", text: aiUnavailableText(result.unavailable.length, result.unavailable[0].reason) });
      return { update: (current) => mergeAiReferences(current, result.references), notices };
    },
  };
}

/** Makes the three jobs available to the workspace; answers the function that takes them away. */
export function registerSermonPipeline(services: PipelineServices = pageServices): () => void {
  const removals = [
    registerSermonJob("transcribe", (project) => transcriptionJob(project, services)),
    registerSermonJob("translate", (project, options) => translationJob(project, options, services)),
    registerSermonJob("detect", (project) => aiDetectionJob(project, services)),
  ];
  return () => removals.forEach((remove) => remove());
}
