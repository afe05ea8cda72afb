// The progress of file transcriptions by media path, fed by the back end's
// "transcribe-progress" events. It lives for the whole page: the Transcribe screen, the
// workflow runner and Sermon Mode read it. Finished entries go away after a short while.
import { useEffect, useRef } from "react";
import { failureText, listenEvent } from "../shell/bridge/bridge";
import { ExpiringStatusMap } from "../shell/expiringStatusMap";
import { useStore } from "../shell/store";

export type TranscribeStatus = "starting" | "extracting_audio" | "waiting" | "transcribing" | "completed" | "error" | (string & {});

export interface TranscribeProgressEntry {
  status: TranscribeStatus;
  /** 0 … 100. */
  progress: number;
  error?: string;
  gpuFallback?: string;
}

export interface TranscribeProgressPayload {
  video: string;
  status?: string;
  step?: number;
  total_steps?: number;
  percentage?: number;
  message?: string;
  output?: string;
  gpu_fallback?: string | null;
}

export const COMPLETED_LINGER_MS = 2_000;
export const ERROR_LINGER_MS = 5_000;

export type TranscribeProgressMap = ReadonlyMap<string, TranscribeProgressEntry>;

/** The entry an event sets. */
export function entryFromEvent(payload: TranscribeProgressPayload): TranscribeProgressEntry {
  const status = typeof payload.status === "string" && payload.status !== "" ? payload.status : "transcribing";
  const entry: TranscribeProgressEntry = { status, progress: typeof payload.percentage === "number" ? payload.percentage : 0 };
  if (status === "error" && typeof payload.message === "string") entry.error = payload.message;
  if (typeof payload.gpu_fallback === "string") entry.gpuFallback = payload.gpu_fallback;
  return entry;
}

/** A running job's share of the way, 0 … 1, for the batch bar. */
export function progressFraction(entry: TranscribeProgressEntry | undefined): number {
  if (!entry) return 0;
  const p = Math.min(100, Math.max(0, Number.isFinite(entry.progress) ? entry.progress : 0)) / 100;
  switch (entry.status) {
    case "extracting_audio":
      return 0.1 * p;
    case "waiting":
      return 0.1;
    case "transcribing":
      return 0.1 + 0.9 * p;
    case "completed":
      return 1;
    default:
      return 0;
  }
}

export class TranscribeProgressStore {
  private readonly entries = new ExpiringStatusMap<string, TranscribeProgressEntry>();
  private listening: Promise<void> | null = null;

  /** Follows "transcribe-progress"; once. */
  start = (): Promise<void> => {
    if (!this.listening) {
      this.listening = listenEvent<TranscribeProgressPayload>("transcribe-progress", (payload) => this.onEvent(payload)).then(
        () => undefined,
        (error: unknown) => console.error("[TranscribeProgress] Failed to listen for transcribe-progress:", failureText(error)),
      );
    }
    return this.listening;
  };

  getSnapshot = (): TranscribeProgressMap => this.entries.getAll();
  get = (path: string): TranscribeProgressEntry | undefined => this.entries.get(path);

  subscribe = (listener: () => void): (() => void) => this.entries.subscribe(listener);

  set = (path: string, entry: TranscribeProgressEntry): void => {
    this.entries.set(path, entry);
    if (entry.status === "completed") this.entries.dropAfter(path, COMPLETED_LINGER_MS);
    else if (entry.status === "error") this.entries.dropAfter(path, ERROR_LINGER_MS);
  };

  markStarting = (path: string): void => this.set(path, { status: "starting", progress: 0 });
  markError = (path: string, error: string): void => this.set(path, { status: "error", progress: 0, error });

  clear = (path: string): void => this.entries.drop(path);

  private onEvent(payload: TranscribeProgressPayload): void {
    if (!payload || typeof payload.video !== "string") return;
    this.set(payload.video, entryFromEvent(payload));
  }
}

/** The page's one store. */
export const transcribeProgress = new TranscribeProgressStore();

export function useTranscribeProgress(store: TranscribeProgressStore = transcribeProgress): TranscribeProgressMap {
  return useStore(store);
}

/**
 * Calls `onCompleted` with each path whose status changes to "completed"; the statuses seen
 * at the first snapshot are only recorded.
 */
export function useTranscriptionCompleted(onCompleted: (path: string) => void, store: TranscribeProgressStore = transcribeProgress): void {
  const snapshot = useTranscribeProgress(store);
  const seen = useRef<Map<string, string> | null>(null);
  const callback = useRef(onCompleted);
  callback.current = onCompleted;
  useEffect(() => {
    const previous = seen.current;
    const current = new Map([...snapshot].map(([path, entry]) => [path, entry.status]));
    seen.current = current;
    if (previous === null) return;
    for (const [path, status] of current) {
      if (status === "completed" && previous.get(path) !== "completed") callback.current(path);
    }
  }, [snapshot]);
}
