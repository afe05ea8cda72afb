// Records and files for the Sermon Mode tests: projects and profiles with fixed ids, and
// their places in the MockBridge's application-data folder.
import type { MockBridge } from "../../shell/bridge/mockBridge";
import type { BibleReference } from "../bible/bibleReference";
import type { SubtitleBlock } from "../subtitleBlock";
import { CHURCH_PROFILES_FOLDER } from "./churchProfileStore";
import { SERMON_INDEX_FILE, SERMON_PROJECTS_FOLDER } from "./sermonProjectStore";
import { DEFAULT_EXPORT_PREFERENCES, type ChurchProfile, type SermonProject } from "./sermonRecords";

/** "{prefix}-" and a UUID whose last digits are the number. */
export const testId = (prefix: "sermon" | "church" | "speaker", n: number): string => `${prefix}-00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;

export const projectsFolder = (bridge: MockBridge): string => `${bridge.dirs.appData}/${SERMON_PROJECTS_FOLDER}`;
export const profilesFolder = (bridge: MockBridge): string => `${bridge.dirs.appData}/${CHURCH_PROFILES_FOLDER}`;
export const projectFile = (bridge: MockBridge, id: string): string => `${projectsFolder(bridge)}/${id}.json`;
export const indexFile = (bridge: MockBridge): string => `${projectsFolder(bridge)}/${SERMON_INDEX_FILE}`;
export const profileFile = (bridge: MockBridge, id: string): string => `${profilesFolder(bridge)}/${id}.json`;

export function segment(id: string, startTime: number, endTime: number, text: string, index = 1): SubtitleBlock {
  return { id, index, startTime, endTime, text };
}

export function testProject(n: number, change: Partial<SermonProject> = {}): SermonProject {
  return {
    id: testId("sermon", n),
    schemaVersion: 1,
    title: `Sermon ${n}`,
    date: null,
    churchProfileId: testId("church", 1),
    speakerId: null,
    sermonLanguage: "en",
    bibleTranslationId: "web",
    cleanupMode: "verbatim",
    media: { path: "/home/tester/Sermons/sunday.mp3", filename: "sunday.mp3", durationSeconds: 1800 },
    transcriptionSettings: { model: "base" },
    segments: [],
    bibleReferences: [],
    translation: null,
    exportPreferences: { ...DEFAULT_EXPORT_PREFERENCES, formats: [...DEFAULT_EXPORT_PREFERENCES.formats] },
    createdAt: "2026-01-01T00:00:00.000Z",
    modifiedAt: `2026-01-0${Math.min(9, n)}T00:00:00.000Z`,
    ...change,
  };
}

export function testProfile(n: number, change: Partial<ChurchProfile> = {}): ChurchProfile {
  return {
    id: testId("church", n),
    schemaVersion: 1,
    name: `Church ${n}`,
    defaultLanguage: "en",
    defaultBibleTranslationId: "web",
    defaultSpeakerId: null,
    speakers: [],
    vocabulary: "",
    defaultCleanupMode: "clean",
    defaultExportPreferences: { ...DEFAULT_EXPORT_PREFERENCES, formats: [...DEFAULT_EXPORT_PREFERENCES.formats] },
    createdAt: "2026-01-01T00:00:00.000Z",
    modifiedAt: "2026-01-01T00:00:00.000Z",
    ...change,
  };
}

export function testReference(id: string, segmentId: string, change: Partial<BibleReference> = {}): BibleReference {
  return {
    id,
    bookId: "john",
    chapter: 3,
    startVerse: 16,
    endVerse: 16,
    startTimestamp: 0,
    endTimestamp: 1,
    startSegmentId: segmentId,
    endSegmentId: segmentId,
    originalText: "John 3:16",
    source: "deterministic",
    confidence: "high",
    status: "confirmed",
    userReviewed: false,
    ...change,
  };
}

export function seedProject(bridge: MockBridge, project: SermonProject): void {
  bridge.fs.seed(projectFile(bridge, project.id), JSON.stringify(project));
}

export function seedProfile(bridge: MockBridge, profile: ChurchProfile): void {
  bridge.fs.seed(profileFile(bridge, profile.id), JSON.stringify(profile));
}

export function readJson<T>(bridge: MockBridge, path: string): T {
  const text = bridge.fs.text(path);
  if (text === undefined) throw new Error(`No file ${path}`);
  return JSON.parse(text) as T;
}

/** The calls that touched the file system. */
export const fileCalls = (bridge: MockBridge): string[] => bridge.calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith("host:fs."));
