// Translating the screen's files: one file (`translateCurrentFile`) or every checked file one
// after another (`translateCheckedFiles`). Each file's dialogue goes through `aiTranslate` and
// its translation is written beside it as soon as the file ends or stops; the run's progress is
// a store the screen's dialog reads, and its outcomes are message boxes.
import { failureText } from "../../shell/bridge/bridge";
import { fileName, formatCount, showError, showMessage } from "../../shell/kit";
import { createStore, useStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry } from "../../shell/taskRegistry";
import { isDialogueEvent, parseAssDocument, type AssDocument } from "../assDocument";
import type { AiProgress } from "../ai/aiBatchRunner";
import { isUsableResult } from "../ai/aiBatchRunner";
import { aiTranslate, PartialTranslationError } from "../ai/aiTranslate";
import { isCancelled } from "../ai/cancellation";
import { FatalProviderError } from "../ai/chatClient";
import { chooseAiProvider, type AiProvider } from "../ai/provider";
import type { SubtitleBlock } from "../subtitleBlock";
import { readSubtitleText } from "../textEncoding";
import { autoSaveTranslatedToSidecar, sidecarFormat, sidecarPath, type SidecarSaved } from "./sidecar";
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

const runStore = createStore<TranslationRunState | null>(null);
let controller: AbortController | null = null;

export const translationRun = { getSnapshot: runStore.getSnapshot, subscribe: runStore.subscribe };

export function useTranslationRun(): TranslationRunState | null {
  return useStore(runStore);
}

/** Stops the running translation, if any. */
export function cancelTranslation(): boolean {
  if (!controller) return false;
  controller.abort();
  return true;
}

function setProgress(progress: AiProgress): void {
  const run = runStore.getSnapshot();
  if (run) runStore.set({ ...run, progress });
}

export const NO_KEY_NOTICE = { title: "No AI key", text: "Add your DeepSeek key in Settings → AI Providers, then translate again." };

// ---------------------------------------------------------------- one file

/** A translation saved under another name than its first choice, for the notice after the run. */
export interface RenamedSave {
  sourcePath: string;
  saved: SidecarSaved;
  wanted: string;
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
  onSaved?: (save: RenamedSave) => void,
): Promise<{ blank: number; translated: number }> {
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
    previousPath: file.savedPath ?? null,
    partial,
  });
  if (saved) {
    updateFile(file.id, { savedPath: saved.path });
    if (saved.renamed) onSaved?.({ sourcePath: file.path, saved, wanted: sidecarPath(file.path, file.targetLanguage) });
  }
  const blank = [...texts.values()].filter((text) => text === "").length;
  return { blank, translated: rows.length - blank };
}

/**
 * Translates a file's dialogue (for ASS and SSA, the dialogue events only) and saves it beside
 * the file; answers the number of lines left blank. A run the provider stopped saves what was
 * done and fails with a `FatalProviderError` that says so.
 */
export async function translateFile(
  fileId: string,
  provider: AiProvider,
  signal?: AbortSignal,
  onProgress?: (progress: AiProgress) => void,
  onSaved?: (save: RenamedSave) => void,
): Promise<number> {
  const file = findFile(fileId);
  if (!file) return 0;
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
      onBatchComplete: (batchRows, texts) =>
        updateFile(file.id, (current) => {
          const translated = [...current.translatedSubtitles];
          batchRows.forEach((row, i) => {
            if (translated[row]) translated[row] = { ...translated[row], text: blankUnlessUsable(texts[i]) };
          });
          return { translatedSubtitles: translated };
        }),
    });
  } catch (error) {
    if (!(error instanceof PartialTranslationError)) throw error;
    const { translated } = await saveTranslation(findFile(file.id) ?? file, ass, rows, error.finished, true, onSaved);
    throw new FatalProviderError(`${error.message} Saved the ${formatCount(translated, "subtitle")} translated before it stopped; the rest are blank.`, error.status, error.code);
  }
  const byRow = new Map(rows.map((row, i) => [row, results[i]]));
  const { blank } = await saveTranslation(findFile(file.id) ?? file, ass, rows, byRow, false, onSaved);
  return blank;
}

// ---------------------------------------------------------------- notices

const gapsText = (count: string, where: string) =>
  `${count}${where} could not be translated and were left blank so the timing still lines up. Run Translate again to fill them in.`;

async function showRenamed(renamed: readonly RenamedSave[]): Promise<void> {
  if (renamed.length === 0) return;
  const lines = renamed.map(({ saved, wanted }) => `${fileName(wanted)} already exists and was kept; the translation is in ${fileName(saved.path)}.`);
  await showMessage("Saved under a new name", lines.join("\n"), "info");
}

// ---------------------------------------------------------------- runs

async function providerOrNotice(): Promise<AiProvider | null> {
  const provider = await chooseAiProvider();
  if (!provider) await showMessage(NO_KEY_NOTICE.title, NO_KEY_NOTICE.text, "warning");
  return provider;
}

export function isTranslating(): boolean {
  return runStore.getSnapshot() !== null;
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

  const run = new AbortController();
  controller = run;
  runStore.set({ kind: "single", fileName: file.fileName, fileNumber: 1, fileCount: 1, progress: null, batchSize: getTranslationSettings().batchSize });
  const renamed: RenamedSave[] = [];
  const task = taskNames.translateAi(file.fileName);
  try {
    const blank = await taskRegistry.run(task.key, task.label, () => translateFile(file.id, provider, run.signal, setProgress, (save) => renamed.push(save)), () => run.abort());
    if (blank > 0) await showMessage("Translated with gaps", gapsText(formatCount(blank, "subtitle"), ""), "warning");
  } catch (error) {
    if (!isCancelled(error)) {
      console.error("Translation failed:", error);
      await showError("Translation failed", error);
    }
  } finally {
    controller = null;
    runStore.set(null);
  }
  await showRenamed(renamed);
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

  const run = new AbortController();
  controller = run;
  const batchSize = getTranslationSettings().batchSize;
  const renamed: RenamedSave[] = [];
  const failed: string[] = [];
  let blank = 0;
  let stopMessage: string | null = null;
  const task = taskNames.translateBulk(chosen.length);
  try {
    await taskRegistry.run(
      task.key,
      task.label,
      async () => {
        for (const [i, file] of chosen.entries()) {
          if (run.signal.aborted) break;
          runStore.set({ kind: "bulk", fileName: file.fileName, fileNumber: i + 1, fileCount: chosen.length, progress: null, batchSize });
          try {
            blank += await translateFile(file.id, provider, run.signal, setProgress, (save) => renamed.push(save));
          } catch (error) {
            if (isCancelled(error)) break;
            if (error instanceof FatalProviderError) {
              stopMessage = `${file.fileName}: ${failureText(error)}`;
              break;
            }
            console.error(`Failed to translate ${file.fileName}:`, error);
            failed.push(file.fileName);
          }
        }
      },
      () => run.abort(),
    );
  } finally {
    controller = null;
    runStore.set(null);
  }
  if (stopMessage !== null) await showMessage("Translation stopped", `${stopMessage}\n\nFiles translated before this one are saved.`, "error");
  else if (failed.length > 0) await showMessage(`${formatCount(failed.length, "file")} could not be translated`, failed.join("\n"), "warning");
  else if (blank > 0) await showMessage("Translated with gaps", gapsText(formatCount(blank, "subtitle"), " across the batch"), "warning");
  await showRenamed(renamed);
}
