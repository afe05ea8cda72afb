// Translating the screen's files: one file (`translateCurrentFile`) or every checked file one
// after another (`translateCheckedFiles`). Each file's dialogue goes through `aiTranslate` and
// its translation is written beside it as soon as the file ends or stops. The run is the page's
// one translation run (a RunController, which outlives the screen): the dialog reads its
// progress, Cancel stops it, and its outcomes are message boxes.
import { failureText } from "../../shell/bridge/bridge";
import { fileName, formatCount, showMessage } from "../../shell/kit";
import type { MessageKind } from "../../shell/bridge/pageServices";
import { RunController } from "../../shell/runController";
import { useStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry } from "../../shell/taskRegistry";
import { isDialogueEvent, parseAssDocument, type AssDocument } from "../assDocument";
import type { AiProgress } from "../ai/aiBatchRunner";
import { isUsableResult } from "../ai/aiBatchRunner";
import { aiTranslate } from "../ai/aiTranslate";
import { gapsOf, joinSentences, NO_PROVIDER_TEXT, NO_PROVIDER_TITLE, numbersPhrase, providerStopText, reasonSentence, subtitlesWere, type Gaps } from "../ai/aiMessages";
import { isCancelled } from "../ai/cancellation";
import { FatalProviderError } from "../ai/chatClient";
import { chooseAiProvider, type AiProvider } from "../ai/provider";
import type { SubtitleBlock } from "../subtitleBlock";
import { readSubtitleText } from "../textEncoding";
import { autoSaveTranslatedToSidecar, sidecarFormat, sidecarPath } from "./sidecar";
import { checkedFiles, findFile, translationList, updateFile, type TranslationFile } from "./translationFiles";
import { getTranslationSettings } from "./translationSettings";

export interface TranslationRunState {
  kind: "single" | "bulk";
  fileName: string;
  /** 1-based, in a bulk run. */
  fileNumber: number;
  fileCount: number;
  progress: AiProgress | null;
  batchSize: number;
}

/** The page's one translation run; its work handles its own failures, so none reaches an error box. */
const translation = new RunController<void, TranslationRunState>("Translation failed");

/** The running translation's state for the dialog; null while none runs. */
export function useTranslationRun(): TranslationRunState | null {
  const { isRunning, progress } = useStore(translation);
  return isRunning ? (progress ?? null) : null;
}

/** Stops the running translation, if any. */
export function cancelTranslation(): boolean {
  return translation.stop();
}

/** Reports the file being translated, then the service's progress on it. */
function fileReporter(report: (state: TranslationRunState) => void, file: Omit<TranslationRunState, "progress">): (progress: AiProgress) => void {
  report({ ...file, progress: null });
  return (progress) => report({ ...file, progress });
}


// ---------------------------------------------------------------- one file

/** A translation written beside its source. */
export interface TranslationSave {
  /** The source's file name. */
  sourceName: string;
  path: string;
  /** The first-choice name, which a file already held when `renamed`. */
  wanted: string;
  renamed: boolean;
  /** Rows written with text, and rows asked for. */
  translated: number;
  rows: number;
  /** The run stopped before every row was done. */
  partial: boolean;
}

interface AssSource {
  text: string;
  document: AssDocument;
}

async function readAssSource(file: TranslationFile): Promise<AssSource | null> {
  if (sidecarFormat(file.path) !== "ass") return null;
  let text = "";
  try {
    text = (await readSubtitleText(file.path)).text;
  } catch (error) {
    console.error("[Translation] Could not re-read ASS source:", error);
  }
  const document = parseAssDocument(text);
  return document && document.events.length === file.sourceSubtitles.length ? { text, document } : null;
}

const blankUnlessUsable = (text: string | undefined): string => (isUsableResult(text) ? text : "");

async function saveTranslation(
  file: TranslationFile,
  ass: AssSource | null,
  rows: readonly number[],
  results: ReadonlyMap<number, string>,
  partial: boolean,
): Promise<TranslationSave | null> {
  const rowSet = new Set(rows);
  const texts = new Map(rows.map((row) => [row, blankUnlessUsable(results.get(row))]));
  const blocks: SubtitleBlock[] = file.sourceSubtitles.map((block, i) => (rowSet.has(i) ? { ...block, text: texts.get(i)! } : block));
  updateFile(file.id, { translatedSubtitles: blocks.map((block) => ({ ...block, id: `trans_${block.id}` })) });
  const saved = await autoSaveTranslatedToSidecar({
    sourcePath: file.path,
    assText: ass?.text ?? null,
    assResults: ass ? texts : null,
    blocks,
    targetLanguage: file.targetLanguage,
  });
  if (!saved) return null;
  const translated = [...texts.values()].filter((text) => text !== "").length;
  return { sourceName: file.fileName, path: saved.path, wanted: sidecarPath(file.path, file.targetLanguage), renamed: saved.renamed, translated, rows: rows.length, partial };
}

/** What a stop saved, as the sentence of the notice; empty when nothing was written. */
export function stopSavedText(save: TranslationSave | null, stoppedBy: "it stopped" | "you cancelled", bulk = false): string {
  if (!save || !save.partial) return "";
  const which = bulk ? `${formatCount(save.translated, "subtitle")} of ${save.sourceName}` : formatCount(save.translated, "subtitle");
  return `Saved the ${which} translated before ${stoppedBy} in ${fileName(save.path)}; the rest are blank.`;
}

/**
 * Translates a file's dialogue (for ASS and SSA, the dialogue events only) and saves it beside
 * the file; answers the rows left blank and why. A run that stops part-way (cancelled, or the
 * provider refused the key) saves what was done first; a provider's stop then fails with a
 * `FatalProviderError` that says what was saved and where the key is set.
 */
export async function translateFile(
  fileId: string,
  provider: AiProvider,
  signal?: AbortSignal,
  onProgress?: (progress: AiProgress) => void,
  onSaved?: (save: TranslationSave) => void,
): Promise<Gaps> {
  const file = findFile(fileId);
  if (!file) return { numbers: [], reasons: [] };
  const ass = await readAssSource(file);
  const source = file.sourceSubtitles;
  const rows = ass ? source.flatMap((_, i) => (isDialogueEvent(ass.document.events[i]) ? [i] : [])) : source.map((_, i) => i);
  if (rows.length < source.length) {
    console.debug(`[Translation] ${file.fileName}: translating ${rows.length} of ${source.length} ASS events; ${source.length - rows.length} are typesetting or karaoke.`);
  }
  const rowSet = new Set(rows);
  updateFile(file.id, { translatedSubtitles: source.map((block, i) => ({ ...block, id: `trans_${block.id}`, text: rowSet.has(i) ? "" : block.text })) });

  const settings = getTranslationSettings();
  const note = file.contextNote.trim();
  const finished = new Map<number, string>();
  const save = async (results: ReadonlyMap<number, string>, partial: boolean) => {
    const saved = await saveTranslation(findFile(file.id) ?? file, ass, rows, results, partial);
    if (saved) onSaved?.(saved);
    return saved;
  };
  let results: string[];
  try {
    results = await aiTranslate({
      sources: source,
      rows,
      provider,
      signal,
      whisperGenerated: file.isWhisperGenerated,
      sourceLanguage: file.sourceLanguage || "und",
      targetLanguage: file.targetLanguage,
      options: { ...settings, contextHint: note === "" ? null : note },
      onProgress,
      onBatchComplete: (batchRows, texts) => {
        batchRows.forEach((row, i) => finished.set(row, texts[i]));
        updateFile(file.id, (current) => {
          const translated = [...current.translatedSubtitles];
          batchRows.forEach((row, i) => {
            if (translated[row]) translated[row] = { ...translated[row], text: blankUnlessUsable(texts[i]) };
          });
          return { translatedSubtitles: translated };
        });
      },
    });
  } catch (error) {
    const stopped = isCancelled(error) || error instanceof FatalProviderError;
    const saved = stopped && finished.size > 0 ? await save(finished, true) : null;
    if (error instanceof FatalProviderError) throw new FatalProviderError(providerStopText(error.message, error.status, stopSavedText(saved, "it stopped")), error.status, error.code);
    throw error;
  }
  await save(new Map(rows.map((row, i) => [row, results[i]])), false);
  return gapsOf(results, (position) => rows[position] + 1);
}

// ---------------------------------------------------------------- notices

/** The gaps notice of one file: how many, which numbers, the reason and what to do. */
export function gapsText(gaps: Gaps): string {
  const { count, verb } = subtitlesWere(gaps.numbers.length);
  return joinSentences(
    `${count} could not be translated and ${verb} left blank so the timing still lines up: ${numbersPhrase(gaps.numbers)}.`,
    reasonSentence(gaps.reasons),
    `Run Translate again to fill ${gaps.numbers.length === 1 ? "it" : "them"} in.`,
  );
}

/** The gaps notice of a run over several files: the total, then each file's numbers. */
export function bulkGapsText(files: readonly { fileName: string; gaps: Gaps }[]): string {
  const withGaps = files.filter((file) => file.gaps.numbers.length > 0);
  const total = withGaps.reduce((sum, file) => sum + file.gaps.numbers.length, 0);
  const { count, verb } = subtitlesWere(total);
  return [
    `${count} across the batch could not be translated and ${verb} left blank so the timing still lines up.`,
    ...withGaps.map((file) => `${file.fileName}: ${numbersPhrase(file.gaps.numbers)}.`),
    joinSentences(reasonSentence(withGaps.flatMap((file) => file.gaps.reasons)), `Run Translate again to fill ${total === 1 ? "it" : "them"} in.`),
  ].join("\n");
}

function renamedLines(saves: readonly TranslationSave[]): string[] {
  return saves.filter((save) => save.renamed).map((save) => `${fileName(save.wanted)} already exists and was kept; the translation is in ${fileName(save.path)}.`);
}

/** One box per run: the outcome's text with the renamed saves after it; only those when there is no outcome. */
async function showOutcome(outcome: { title: string; text: string; kind: MessageKind } | null, saves: readonly TranslationSave[]): Promise<void> {
  const renamed = renamedLines(saves);
  if (outcome) await showMessage(outcome.title, [outcome.text, ...renamed].join("\n\n"), outcome.kind);
  else if (renamed.length > 0) await showMessage("Saved under a new name", renamed.join("\n"), "info");
}

const CANCELLED_TITLE = "Translation cancelled";

// ---------------------------------------------------------------- runs

async function providerOrNotice(): Promise<AiProvider | null> {
  const provider = await chooseAiProvider();
  if (!provider) await showMessage(NO_PROVIDER_TITLE, NO_PROVIDER_TEXT, "warning");
  return provider;
}

export function isTranslating(): boolean {
  return translation.isRunning;
}

/** Translates the given file, or the focused one. */
export async function translateCurrentFile(fileId?: string): Promise<void> {
  if (isTranslating()) return;
  const state = translationList.getSnapshot();
  const file = state.files.find((candidate) => candidate.id === (fileId ?? state.selectedId));
  if (!file) return void (await showMessage("Nothing to translate", "Add a file first.", "warning"));
  if (file.sourceSubtitles.length === 0) return void (await showMessage("No source subtitles", "Load a subtitle track for this file before translating.", "warning"));
  if (file.targetLanguage === "") return void (await showMessage("No target language", "Pick a target language in the header before translating.", "warning"));
  const provider = await providerOrNotice();
  if (!provider || isTranslating()) return;

  const saves: TranslationSave[] = [];
  const task = taskNames.translateAi(file.fileName);
  let outcome: { title: string; text: string; kind: MessageKind } | null = null;
  await translation.start(async (signal, report) => {
    const onProgress = fileReporter(report, { kind: "single", fileName: file.fileName, fileNumber: 1, fileCount: 1, batchSize: getTranslationSettings().batchSize });
    try {
      const gaps = await taskRegistry.run(task.key, task.label, () => translateFile(file.id, provider, signal, onProgress, (save) => saves.push(save)), () => translation.stop());
      if (gaps.numbers.length > 0) outcome = { title: "Translated with gaps", text: gapsText(gaps), kind: "warning" };
    } catch (error) {
      if (isCancelled(error)) {
        const text = stopSavedText(saves.at(-1) ?? null, "you cancelled");
        if (text !== "") outcome = { title: CANCELLED_TITLE, text, kind: "info" };
      } else {
        console.error("Translation failed:", error);
        outcome = { title: "Translation failed", text: failureText(error), kind: "error" };
      }
    }
  });
  await showOutcome(outcome, saves);
}

/** Translates every checked file that has subtitles and a target, one after another. */
export async function translateCheckedFiles(): Promise<void> {
  if (isTranslating()) return;
  const candidates = checkedFiles().filter((file) => file.sourceSubtitles.length > 0);
  const chosen = candidates.filter((file) => file.targetLanguage !== "");
  if (chosen.length === 0) {
    await showMessage(
      "Nothing to translate",
      "Checked files need source subtitles and a target language. Use the Target dropdown in the header to set one for everything selected.",
      "warning",
    );
    return;
  }
  if (chosen.length < candidates.length) {
    await showMessage("Some files will be skipped", `${chosen.length} of ${candidates.length} checked files have a target language set. The rest will be left alone.`, "warning");
  }
  const provider = await providerOrNotice();
  if (!provider || isTranslating()) return;

  const batchSize = getTranslationSettings().batchSize;
  const saves: TranslationSave[] = [];
  const failed: string[] = [];
  const gaps: { fileName: string; gaps: Gaps }[] = [];
  let stopMessage: string | null = null;
  let cancelled: { fileNumber: number } | null = null;
  const task = taskNames.translateBulk(chosen.length);
  await translation.start((signal, report) =>
    taskRegistry.run(
      task.key,
      task.label,
      async () => {
        for (const [i, file] of chosen.entries()) {
          if (signal.aborted) {
            cancelled = { fileNumber: i + 1 };
            break;
          }
          const onProgress = fileReporter(report, { kind: "bulk", fileName: file.fileName, fileNumber: i + 1, fileCount: chosen.length, batchSize });
          try {
            gaps.push({ fileName: file.fileName, gaps: await translateFile(file.id, provider, signal, onProgress, (save) => saves.push(save)) });
          } catch (error) {
            if (isCancelled(error)) {
              cancelled = { fileNumber: i + 1 };
              break;
            }
            if (error instanceof FatalProviderError) {
              stopMessage = `${file.fileName}: ${failureText(error)}`;
              break;
            }
            console.error(`Failed to translate ${file.fileName}:`, error);
            failed.push(file.fileName);
          }
        }
      },
      () => translation.stop(),
    ),
  );
  await showOutcome(bulkOutcome(stopMessage, cancelled, saves, failed, gaps), saves);
}

function bulkOutcome(
  stopMessage: string | null,
  cancelled: { fileNumber: number } | null,
  saves: readonly TranslationSave[],
  failed: readonly string[],
  gaps: readonly { fileName: string; gaps: Gaps }[],
): { title: string; text: string; kind: MessageKind } | null {
  if (stopMessage !== null) return { title: "Translation stopped", text: `${stopMessage}\n\nFiles translated before this one are saved.`, kind: "error" };
  if (cancelled !== null) {
    const partial = stopSavedText(saves.find((save) => save.partial) ?? null, "you cancelled", true);
    const earlier = cancelled.fileNumber > 1 ? "Files translated before this one are saved." : "";
    const text = joinSentences(partial, earlier);
    return text === "" ? null : { title: CANCELLED_TITLE, text, kind: "info" };
  }
  if (failed.length > 0) return { title: `${formatCount(failed.length, "file")} could not be translated`, text: failed.join("\n"), kind: "warning" };
  if (gaps.some((file) => file.gaps.numbers.length > 0)) return { title: "Translated with gaps", text: bulkGapsText(gaps), kind: "warning" };
  return null;
}
