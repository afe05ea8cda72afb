// The activity log: finished jobs as small events (counts, languages and model names, never
// a file name, a path or subtitle text), kept in "activity_log.json" in the application-data
// folder for the Dashboard. Nothing here reports to the user or to the job that records.
import { createSerialQueue, writeJsonAtomic } from "../atomicWrite";
import { failureText } from "../bridge/bridge";
import { files, paths } from "../bridge/pageServices";
import { getClock } from "../clock";
import { createStore } from "../store";

export const ACTIVITY_LOG_FILE = "activity_log.json";
export const MAX_ACTIVITY_EVENTS = 20_000;

export const ACTIVITY_KINDS = ["transcribe", "translate", "extract", "convert", "embed", "youtube", "dub"] as const;
export type ActivityKind = (typeof ACTIVITY_KINDS)[number];

export interface ActivityEvent {
  kind: ActivityKind;
  /** Subtitle lines the job produced, translated or dubbed. */
  cues: number;
  /** Seconds of speech covered; left out when 0. */
  seconds?: number;
  /** Language code of the speech or source. */
  language?: string;
  /** Speech model or speech-synthesis engine. */
  model?: string;
  /** Language code translated into. */
  target?: string;
  /** Milliseconds since the Unix epoch. */
  at: number;
}

export interface ActivityLogSnapshot {
  events: readonly ActivityEvent[];
  loaded: boolean;
}

export type NewActivityEvent = Omit<ActivityEvent, "at"> & { at?: number };

function isActivityKind(value: unknown): value is ActivityKind {
  return typeof value === "string" && (ACTIVITY_KINDS as readonly string[]).includes(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** Whether a stored entry is an event: an object with a known kind and finite `at` and `cues`. */
export function isActivityEvent(value: unknown): value is ActivityEvent {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return isFiniteNumber(entry.at) && isActivityKind(entry.kind) && isFiniteNumber(entry.cues);
}

/** The events of a file's text; nothing when it does not parse or has no event list. */
export function parseActivityLog(text: string): ActivityEvent[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (parsed === null || typeof parsed !== "object") return [];
  const events = (parsed as { events?: unknown }).events;
  return Array.isArray(events) ? events.filter(isActivityEvent) : [];
}

function newest(events: ActivityEvent[]): ActivityEvent[] {
  return events.length > MAX_ACTIVITY_EVENTS ? events.slice(events.length - MAX_ACTIVITY_EVENTS) : events;
}

function optionalText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/**
 * The event as stored: only the log's own fields, so that nothing else a caller passes (a
 * path, a text) can reach the file.
 */
function storedEvent(event: NewActivityEvent, now: number): ActivityEvent {
  const stored: ActivityEvent = { kind: event.kind, cues: isFiniteNumber(event.cues) ? event.cues : 0, at: isFiniteNumber(event.at) ? event.at : now };
  if (isFiniteNumber(event.seconds) && event.seconds !== 0) stored.seconds = event.seconds;
  const language = optionalText(event.language);
  if (language !== undefined) stored.language = language;
  const model = optionalText(event.model);
  if (model !== undefined) stored.model = model;
  const target = optionalText(event.target);
  if (target !== undefined) stored.target = target;
  return stored;
}

export class ActivityLog {
  private events: ActivityEvent[] = [];
  private loaded = false;
  private clearedBeforeLoad = false;
  private loading: Promise<void> | null = null;
  private readonly saves = createSerialQueue();
  private readonly snapshot = createStore<ActivityLogSnapshot>({ events: this.events, loaded: false });

  /** Reads the file once; later calls answer the same promise. */
  load = (): Promise<void> => {
    if (!this.loading) this.loading = this.readStored();
    return this.loading;
  };

  isLoaded = (): boolean => this.loaded;

  /** The events, oldest first; a new list after every change. */
  getEvents = (): readonly ActivityEvent[] => this.events;

  /** The events and whether the stored log has been read; a new object after every change. */
  getSnapshot = (): ActivityLogSnapshot => this.snapshot.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.snapshot.subscribe(listener);

  /** Adds the event (stamped now unless it has a time), keeps the newest 20,000 and saves once loaded. */
  record = (event: NewActivityEvent): void => {
    try {
      this.events = newest([...this.events, storedEvent(event, getClock().now())]);
      this.notify();
      void this.save();
    } catch (error) {
      console.error("[activityLog] could not record:", error);
    }
  };

  /** Empties the log and saves it empty; stored events that have not arrived yet are dropped. */
  clear = (): Promise<void> => {
    this.events = [];
    if (!this.loaded) this.clearedBeforeLoad = true;
    this.notify();
    return this.save();
  };

  /** Resolves when every save asked for so far has ended (tests, shutdown). */
  flush = (): Promise<void> => this.saves(async () => undefined);

  private async readStored(): Promise<void> {
    try {
      const path = await this.filePath();
      const stored = (await files.exists(path)) ? parseActivityLog(await files.readText(path)) : [];
      if (!this.clearedBeforeLoad) this.events = [...stored, ...this.events];
    } catch (error) {
      console.error("[activityLog] could not read the log:", failureText(error));
    }
    this.events = newest(this.events);
    this.loaded = true;
    this.notify();
  }

  /**
   * Queues a write of the whole current list, made once the stored log has been loaded;
   * writes never overlap and land in the order they were asked for.
   */
  private save(): Promise<void> {
    return this.saves(async () => {
      await this.load();
      try {
        const dir = await paths.appDataDir();
        await files.mkdir(dir, { recursive: true });
        await writeJsonAtomic(paths.join(dir, ACTIVITY_LOG_FILE), { version: 1, events: this.events });
      } catch (error) {
        console.error("[activityLog] could not save the log:", failureText(error));
      }
    });
  }

  private async filePath(): Promise<string> {
    return paths.join(await paths.appDataDir(), ACTIVITY_LOG_FILE);
  }

  private notify(): void {
    this.snapshot.set({ events: this.events, loaded: this.loaded });
  }
}

/** The page's one log. */
export const activityLog = new ActivityLog();

/** Records a finished job in the page's log; never fails. */
export function recordActivity(event: NewActivityEvent): void {
  activityLog.record(event);
}
