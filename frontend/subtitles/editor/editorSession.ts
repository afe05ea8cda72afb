// The open document kept in the page's session storage, so that it outlives a reload while
// the program runs: the media record, the blocks, where they came from and whether they hold
// unsaved edits.
import type { VideoFile } from "../../media/mediaKinds";
import type { SubtitleBlock } from "../subtitleBlock";

export type SourceType = "file" | "embedded";

/** Where the blocks came from: a subtitle file, or a track of the video. */
export interface DocumentSource {
  path: string;
  type: SourceType;
}

export const SESSION_KEYS = {
  videoFile: "subtitleEditor_videoFile",
  subtitles: "subtitleEditor_subtitles",
  loadedSubtitlePath: "subtitleEditor_loadedSubtitlePath",
  loadedSubtitleType: "subtitleEditor_loadedSubtitleType",
  unsaved: "subtitleEditor_unsaved",
} as const;

/** Keys of an older layout of the editor, removed whenever the screen opens. */
export const OLD_SESSION_KEYS = ["subtitleEditor_listFiles_v1", "subtitleEditor_listSelectedIds_v1", "subtitleEditor_listFocusedId_v1"] as const;

export const RESTORE_FAILED_LOG = "Failed to restore the editor session:";

export interface StoredDocument {
  /** Null when only blocks were stored. */
  media: VideoFile | null;
  blocks: SubtitleBlock[];
  source: DocumentSource | null;
  unsaved: boolean;
}

/** The part of the Web Storage interface the editor uses. */
export type SessionStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function isBlock(value: unknown): value is SubtitleBlock {
  if (value === null || typeof value !== "object") return false;
  const block = value as Record<string, unknown>;
  return (
    typeof block.id === "string" &&
    typeof block.text === "string" &&
    typeof block.startTime === "number" &&
    Number.isFinite(block.startTime) &&
    typeof block.endTime === "number" &&
    Number.isFinite(block.endTime)
  );
}

function isMediaRecord(value: unknown): value is VideoFile {
  if (value === null || typeof value !== "object") return false;
  const info = (value as { info?: unknown }).info;
  return info !== null && typeof info === "object" && typeof (info as { path?: unknown }).path === "string";
}

/**
 * The stored document, or null when none is stored. Throws when what is stored cannot be read
 * (broken JSON, or values of the wrong shape); the caller logs it and treats it as absent.
 */
export function readStoredDocument(storage: SessionStorage): StoredDocument | null {
  const mediaText = storage.getItem(SESSION_KEYS.videoFile);
  const blocksText = storage.getItem(SESSION_KEYS.subtitles);
  if (mediaText === null && blocksText === null) return null;
  const media: unknown = mediaText === null ? null : JSON.parse(mediaText);
  const blocks: unknown = blocksText === null ? [] : JSON.parse(blocksText);
  if (media !== null && !isMediaRecord(media)) throw new Error("the stored media record is not one");
  if (!Array.isArray(blocks) || !blocks.every(isBlock)) throw new Error("the stored subtitles are not a list of blocks");
  const path = storage.getItem(SESSION_KEYS.loadedSubtitlePath);
  const type = storage.getItem(SESSION_KEYS.loadedSubtitleType) === "embedded" ? "embedded" : "file";
  return {
    media,
    blocks: blocks.map((block, i) => ({ ...block, index: typeof block.index === "number" ? block.index : i + 1 })),
    source: path === null || path === "" ? null : { path, type },
    unsaved: storage.getItem(SESSION_KEYS.unsaved) === "true",
  };
}

/** Writes a key, logging instead of failing when storage is full or unavailable. */
function put(storage: SessionStorage, key: string, value: string | null): void {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch (error) {
    console.error(`[SubtitleEditor] Could not keep ${key} for this session:`, error);
  }
}

/** The media record, the source and the unsaved flag. */
export function writeDocumentKeys(storage: SessionStorage, media: VideoFile, source: DocumentSource | null, unsaved: boolean): void {
  put(storage, SESSION_KEYS.videoFile, JSON.stringify(media));
  put(storage, SESSION_KEYS.loadedSubtitlePath, source?.path ?? null);
  put(storage, SESSION_KEYS.loadedSubtitleType, source?.type ?? null);
  put(storage, SESSION_KEYS.unsaved, unsaved ? "true" : "false");
}

export function writeStoredBlocks(storage: SessionStorage, blocks: readonly SubtitleBlock[]): void {
  put(storage, SESSION_KEYS.subtitles, JSON.stringify(blocks));
}

export function clearStoredDocument(storage: SessionStorage): void {
  for (const key of Object.values(SESSION_KEYS)) put(storage, key, null);
}

export function removeOldKeys(storage: SessionStorage): void {
  for (const key of OLD_SESSION_KEYS) put(storage, key, null);
}

/** The page's session storage, or a stand-in that keeps nothing where there is none. */
export function pageSessionStorage(): SessionStorage {
  try {
    if (typeof window !== "undefined" && window.sessionStorage) return window.sessionStorage;
  } catch {
    // Storage refused by the page's settings.
  }
  return { getItem: () => null, setItem: () => undefined, removeItem: () => undefined };
}
