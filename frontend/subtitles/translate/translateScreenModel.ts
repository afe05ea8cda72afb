// What the Translate screen shows, worked out from its state: the Translate button, the
// header's shared context, the status line, the sorting of dropped paths and the brief
// dialog's first values.
import { fileExtension, formatCount } from "../../shell/kit/format";
import { NO_PROVIDER_TEXT } from "../ai/aiMessages";
import type { TranslationRunState } from "./translationRun";
import { guessTitleFromFileName } from "./translatorBrief";
import type { TranslationFile, TranslationListState } from "./translationFiles";

export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"]);
export const SUBTITLE_EXTENSIONS: readonly string[] = ["srt", "vtt", "webvtt", "ass", "ssa"];

export interface DroppedPaths {
  subtitles: string[];
  folders: string[];
  videos: number;
}

/** Videos are counted and skipped, subtitle files added, anything else tried as a folder. */
export function sortDroppedPaths(paths: readonly string[]): DroppedPaths {
  const sorted: DroppedPaths = { subtitles: [], folders: [], videos: 0 };
  for (const path of paths) {
    const extension = fileExtension(path);
    if (VIDEO_EXTENSIONS.has(extension)) sorted.videos++;
    else if (SUBTITLE_EXTENSIONS.includes(extension)) sorted.subtitles.push(path);
    else sorted.folders.push(path);
  }
  return sorted;
}

export function skippedVideosText(videos: number): string {
  return `${formatCount(videos, "video file")} was skipped. Extract its subtitles on the Extract or Edit screen first, then bring the subtitle file here.`;
}

export interface TranslateButton {
  label: string;
  title: string;
  disabled: boolean;
}

export function translateButton(state: TranslationListState, run: TranslationRunState | null, hasKey: boolean): TranslateButton {
  const checked = state.checkedIds.length;
  const focused = state.files.find((file) => file.id === state.selectedId);
  let label = checked > 1 ? `Translate (${checked})` : "Translate";
  if (run?.kind === "single") label = `Translating… (${run.progress?.current ?? 0}/${run.progress?.total ?? 0})`;
  if (run?.kind === "bulk") label = `Translating ${run.fileNumber}/${run.fileCount}…`;
  let title = "Translate current file";
  if (state.files.length === 0) title = "Add files first";
  else if (!hasKey) title = NO_PROVIDER_TEXT;
  else if (checked > 1) title = "Bulk translate selected files (AI cleanup runs first for Whisper-generated files)";
  else if (focused?.isWhisperGenerated) title = "Clean + translate (AI cleanup runs first for Whisper-generated files)";
  return { label, title, disabled: state.files.length === 0 || !hasKey || run !== null };
}

/** The note every checked file shares, or "" when they differ. */
export function sharedContextNote(checked: readonly TranslationFile[]): string {
  if (checked.length === 0) return "";
  const first = checked[0].contextNote;
  return checked.every((file) => file.contextNote === first) ? first : "";
}

/** The target every checked file shares, or "" when they differ. */
export function sharedTarget(checked: readonly TranslationFile[]): string {
  if (checked.length === 0) return "";
  const first = checked[0].targetLanguage;
  return checked.every((file) => file.targetLanguage === first) ? first : "";
}

export function statusParts(state: TranslationListState, hasKey: boolean): string[] {
  const parts = [`${state.checkedIds.length} of ${state.files.length} selected`, hasKey ? "Translating with your DeepSeek key" : "Not connected"];
  const focused = state.files.find((file) => file.id === state.selectedId);
  if (focused) {
    const done = focused.translatedSubtitles.filter((block) => block.text.trim() !== "").length;
    parts.push(`Source: ${formatCount(focused.sourceSubtitles.length, "block")}`, `Translated: ${done} / ${focused.sourceSubtitles.length}`);
  }
  return parts;
}

/** The brief dialog's first title and brief from the shared note and the first checked file. */
export function briefDialogStart(note: string, firstChecked: TranslationFile | undefined): { title: string; brief: string } {
  const short = note.length <= 80 && !note.includes("\n");
  if (short && note !== "") return { title: note, brief: "" };
  return { title: firstChecked ? guessTitleFromFileName(firstChecked.fileName) : "", brief: short ? "" : note };
}
