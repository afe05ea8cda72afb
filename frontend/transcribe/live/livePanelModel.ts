// The rules of the Microphone mode of the Transcribe screen, apart from its drawing.
import { WhisperModelCatalogue, hasModel } from "../../dependencies/catalogues";
import type { SelectOption } from "../../shell/kit";
import { exportFormatOfPath, type ExportFormat } from "../../subtitles/subtitleExport";
import { isWhisperLanguage } from "../whisperLanguages";
import type { LiveState } from "./liveTranscriptionSession";

export type TranscribeMode = "files" | "microphone";

/** The screen opens on the microphone while a session runs or has text. */
export function initialTranscribeMode(state: Pick<LiveState, "status" | "segments">): TranscribeMode {
  return state.status !== "idle" || state.segments.length > 0 ? "microphone" : "files";
}

export type LiveReadiness = "ready" | "no-whisper" | "no-model";

/** whisper.cpp and at least one Whisper model (the other engines and the VAD model do not count). */
export function liveReadiness(whisperInstalled: boolean, installedModels: readonly string[]): LiveReadiness {
  if (!whisperInstalled) return "no-whisper";
  return liveModelOptions(installedModels).length > 0 ? "ready" : "no-model";
}

/** The installed Whisper models, smallest first, with their labels. */
export function liveModelOptions(installedModels: readonly string[]): SelectOption[] {
  return WhisperModelCatalogue.filter((model) => hasModel(installedModels, model.id)).map((model) => ({ value: model.id, label: model.label }));
}

/** The stored transcription language when Whisper knows it, else English. */
export function startingLanguage(stored: string): string {
  return isWhisperLanguage(stored) ? stored.toLowerCase() : "en";
}

export interface StartButton {
  label: string;
  disabled: boolean;
  tooltip?: string;
}

export function startButton(state: Pick<LiveState, "status" | "segments">, ready: boolean, modelInstalled: boolean): StartButton {
  const label = state.status === "starting" ? "Opening microphone…" : state.segments.length > 0 ? "Continue listening" : "Start listening";
  return {
    label,
    disabled: state.status !== "idle" || !ready || !modelInstalled,
    tooltip: modelInstalled ? undefined : "Download a Whisper model in Settings → Speech Engines first",
  };
}

const two = (value: number) => String(value).padStart(2, "0");

/** The meter's clock: whole minutes, ":" and the seconds with two digits. */
export function listeningClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${two(whole % 60)}`;
}

/** A segment's start as hours, minutes and seconds, two digits each. */
export function segmentTime(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`;
}

export function waitingLine(waiting: number): string | null {
  if (waiting <= 0) return null;
  return waiting === 1 ? "Writing down the last phrase…" : `Writing down ${waiting} phrases…`;
}

export const TRANSCRIPT_FILTERS = [
  { name: "SubRip Subtitle", extensions: ["srt"] },
  { name: "WebVTT", extensions: ["vtt"] },
  { name: "Plain Text", extensions: ["txt"] },
  { name: "Advanced SubStation Alpha", extensions: ["ass"] },
];

/** The format the chosen file's extension names; SRT for any other. */
export function transcriptFormat(path: string): ExportFormat {
  return exportFormatOfPath(path) ?? "srt";
}
