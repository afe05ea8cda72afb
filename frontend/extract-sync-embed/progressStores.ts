// The page's stores of "extract-progress" and "embed-progress": one entry per running job,
// replaced whole by each event and dropped a moment after the job finished (3 s after
// completion, 5 s after an error). The Extract and Embed screens and their queues read them;
// they live for the whole page, so progress stays when the user leaves a screen.
import { failureText, listenEvent } from "../shell/bridge/bridge";
import { ExpiringStatusMap } from "../shell/expiringStatusMap";
import { useStore } from "../shell/store";

export const COMPLETED_DROP_MS = 3_000;
export const ERROR_DROP_MS = 5_000;

type FinishedStatus = "completed" | "error";

function dropDelay(status: string): number | null {
  if (status === "completed") return COMPLETED_DROP_MS;
  if (status === "error") return ERROR_DROP_MS;
  return null;
}

function finishedStatus(status: unknown): FinishedStatus | null {
  return status === "completed" || status === "error" ? status : null;
}

/** A number the bar can show; anything else leaves the bar moving without a value. */
function finitePercentage(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

/** Follows one event for the page; a failure to listen is logged with the store's tag. */
function follow<P>(event: string, tag: string, onPayload: (payload: P) => void): Promise<void> {
  return listenEvent<P>(event, (payload) => {
    if (payload && typeof payload === "object") onPayload(payload);
  }).then(
    () => undefined,
    (error: unknown) => console.error(`[${tag}] Failed to listen for ${event}:`, failureText(error)),
  );
}

/** Sets an entry and, for a finished one, schedules its drop. */
function setExpiring<V extends { status: string }>(map: ExpiringStatusMap<string, V>, key: string, entry: V): void {
  map.set(key, entry);
  const delay = dropDelay(entry.status);
  if (delay !== null) map.dropAfter(key, delay);
}

// ---- extraction ----

export interface ExtractProgressPayload {
  video: string;
  track: number;
  status?: string;
  percentage?: number;
  output?: string;
  is_image_based?: boolean;
  message?: string;
  error?: string;
}

export interface ExtractProgressEntry {
  videoPath: string;
  trackIndex: number;
  status: "extracting" | FinishedStatus;
  /** Absent while the job has not said how far it is. */
  percentage?: number;
  output?: string;
  error?: string;
  isImageBased?: boolean;
  message?: string;
}

export type ExtractProgressMap = ReadonlyMap<string, ExtractProgressEntry>;

/** The key of one track's extraction: the video path, ":" and the track index. */
export function extractionKey(videoPath: string, trackIndex: number): string {
  return `${videoPath}:${trackIndex}`;
}

/** The entry an event sets; a member the event lacks is absent from the entry. */
export function extractEntryFromEvent(payload: ExtractProgressPayload): ExtractProgressEntry {
  const entry: ExtractProgressEntry = {
    videoPath: payload.video,
    trackIndex: payload.track,
    status: finishedStatus(payload.status) ?? "extracting",
  };
  const optional: Partial<ExtractProgressEntry> = {
    percentage: finitePercentage(payload.percentage),
    output: text(payload.output),
    error: text(payload.error),
    isImageBased: typeof payload.is_image_based === "boolean" ? payload.is_image_based : undefined,
    message: text(payload.message),
  };
  for (const [name, value] of Object.entries(optional)) if (value !== undefined) Object.assign(entry, { [name]: value });
  return entry;
}

export class ExtractProgressStore {
  private readonly entries = new ExpiringStatusMap<string, ExtractProgressEntry>();
  private listening: Promise<void> | null = null;

  /** Follows "extract-progress"; once. */
  start = (): Promise<void> => {
    this.listening ??= follow<ExtractProgressPayload>("extract-progress", "ExtractProgress", (payload) => {
      if (typeof payload.video !== "string" || typeof payload.track !== "number") return;
      setExpiring(this.entries, extractionKey(payload.video, payload.track), extractEntryFromEvent(payload));
    });
    return this.listening;
  };

  getExtractions = (): ExtractProgressMap => this.entries.getAll();
  getSnapshot = this.getExtractions;
  subscribe = (listener: () => void): (() => void) => this.entries.subscribe(listener);

  markExtracting = (videoPath: string, trackIndex: number): void =>
    this.entries.set(extractionKey(videoPath, trackIndex), { videoPath, trackIndex, status: "extracting" });

  markError = (videoPath: string, trackIndex: number, error: string): void =>
    setExpiring(this.entries, extractionKey(videoPath, trackIndex), { videoPath, trackIndex, status: "error", error });

  clear = (videoPath: string, trackIndex: number): void => this.entries.drop(extractionKey(videoPath, trackIndex));
}

// ---- embedding ----

export interface EmbedProgressPayload {
  video: string;
  status?: string;
  percentage?: number | null;
  message?: string;
}

export interface EmbedProgressEntry {
  status: "embedding" | FinishedStatus;
  /** Absent while the job prepares. */
  percentage?: number;
  message?: string;
}

export type EmbedProgressMap = ReadonlyMap<string, EmbedProgressEntry>;

export function embedEntryFromEvent(payload: EmbedProgressPayload): EmbedProgressEntry {
  const entry: EmbedProgressEntry = { status: finishedStatus(payload.status) ?? "embedding" };
  const percentage = finitePercentage(payload.percentage);
  if (percentage !== undefined) entry.percentage = percentage;
  const message = text(payload.message);
  if (message !== undefined) entry.message = message;
  return entry;
}

export const EMBED_STARTING_MESSAGE = "Starting…";

export class EmbedProgressStore {
  private readonly entries = new ExpiringStatusMap<string, EmbedProgressEntry>();
  private listening: Promise<void> | null = null;

  /** Follows "embed-progress"; once. */
  start = (): Promise<void> => {
    this.listening ??= follow<EmbedProgressPayload>("embed-progress", "EmbedProgress", (payload) => {
      if (typeof payload.video !== "string") return;
      setExpiring(this.entries, payload.video, embedEntryFromEvent(payload));
    });
    return this.listening;
  };

  getAll = (): EmbedProgressMap => this.entries.getAll();
  getSnapshot = this.getAll;
  subscribe = (listener: () => void): (() => void) => this.entries.subscribe(listener);

  markStarting = (videoPath: string): void => this.entries.set(videoPath, { status: "embedding", message: EMBED_STARTING_MESSAGE });

  clear = (videoPath: string): void => this.entries.drop(videoPath);
}

/** The page's one store of each. */
export const extractProgress = new ExtractProgressStore();
export const embedProgress = new EmbedProgressStore();

export function useExtractProgress(store: ExtractProgressStore = extractProgress): ExtractProgressMap {
  return useStore(store);
}

export function useEmbedProgress(store: EmbedProgressStore = embedProgress): EmbedProgressMap {
  return useStore(store);
}
