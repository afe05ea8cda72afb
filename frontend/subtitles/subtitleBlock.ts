// The subtitle block every screen works on, its identifiers, and the carrying of identifiers
// across a round trip through the back end.

export interface SubtitleBlock {
  id: string;
  index: number;
  /** Seconds. */
  startTime: number;
  /** Seconds. */
  endTime: number;
  text: string;
}

/**
 * A front-end identifier: the prefix, "-" and a random UUID. Outside a secure context the web
 * view has no `randomUUID`, so the UUID is made from `getRandomValues`; only without either
 * do time and chance in base 36 stand in.
 */
export function newId(prefix: string): string {
  const uuid = typeof crypto !== "undefined" ? safeUuid() ?? uuidFromRandomBytes() : null;
  if (uuid !== null) return `${prefix}-${uuid}`;
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

function safeUuid(): string | null {
  if (typeof crypto.randomUUID !== "function") return null;
  try {
    // Outside a secure context the web view may refuse.
    return crypto.randomUUID();
  } catch {
    return null;
  }
}

/** A version 4 UUID from 16 random bytes. */
function uuidFromRandomBytes(): string | null {
  if (typeof crypto.getRandomValues !== "function") return null;
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export const newBlockId = (): string => newId("sub");

/** 32-bit FNV-1a over the UTF-16 code units of the text, unsigned. */
export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

const ASS_ID = /^ass:(\d+):([0-9a-z]+)$/;

/** The identifier of a block read from line `lineIndex` of an ASS file, tied to that line's text. */
export function assBlockId(lineIndex: number, line: string): string {
  return `ass:${lineIndex}:${fnv1a32(line).toString(36)}`;
}

/** The line index and line hash of an ASS identifier, or null for any other identifier. */
export function parseAssBlockId(id: string): { lineIndex: number; hash: string } | null {
  const match = ASS_ID.exec(id);
  return match ? { lineIndex: Number(match[1]), hash: match[2] } : null;
}

export const isAssBlockId = (id: string): boolean => ASS_ID.test(id);

/**
 * The new blocks with the identifiers of the old ones: by position when the counts match,
 * otherwise by start time in whole milliseconds, each old identifier used once, first come
 * first served; a new block without a match keeps its own identifier.
 */
export function reconcileBlockIds(oldBlocks: readonly SubtitleBlock[], newBlocks: readonly SubtitleBlock[]): SubtitleBlock[] {
  if (oldBlocks.length === newBlocks.length) return newBlocks.map((block, i) => ({ ...block, id: oldBlocks[i].id }));
  const unused = new Map<number, string[]>();
  for (const block of oldBlocks) {
    const key = Math.round(block.startTime * 1000);
    const ids = unused.get(key);
    if (ids) ids.push(block.id);
    else unused.set(key, [block.id]);
  }
  return newBlocks.map((block) => {
    const id = unused.get(Math.round(block.startTime * 1000))?.shift();
    return id === undefined ? { ...block } : { ...block, id };
  });
}
