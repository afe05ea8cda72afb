// The one file a subtitle tool works on: opening it (dialog or drop), closing it, and saving
// the tool's result over it or beside it. Two modes: cue documents, whose save rewrites only
// the cues that changed and keeps every other byte of the file, and lists of blocks, saved
// through the ordinary subtitle writer (ASS files keep their styles and other lines).
import { failureText, type Unlisten } from "../../shell/bridge/bridge";
import { dialogs, fileDrops, files, type FileDropEvent } from "../../shell/bridge/pageServices";
import { writeTextAtomic } from "../../shell/atomicWrite";
import { fileExtension, fileName, showError, stripExtension } from "../../shell/kit";
import { createStore, type ReadableStore } from "../../shell/store";
import { saveSubtitleFile } from "../assSourceMap";
import { readCueDocument, writeCueDocument, type Cue, type CueDocument } from "../cueDocument";
import type { SubtitleBlock } from "../subtitleBlock";
import { exportedCues, exportFormatOfPath } from "../subtitleExport";
import { readSubtitleFileText } from "../subtitleFile";
import { subtitleTextFormat } from "../subtitleParser";
import { detectTextEncoding } from "../textEncoding";
import { compareBlocks, compareCues, compareWrittenBlocks, type FileCue, type ToolChanges } from "./toolChanges";

/** The extensions a tool opens, from the dialog or from a drop. */
export const SUBTITLE_EXTENSIONS: readonly string[] = ["srt", "vtt", "webvtt", "ass", "ssa"];

export const SAVE_FAILED_TITLE = "Failed to save subtitles";

/** How a mode reads a file, writes a result and tells what the result changes. */
export interface ToolDocumentMode<Opened, Result> {
  read(path: string): Promise<Opened>;
  /** Writes the result to `target`; `sourcePath` is the file the document was read from. */
  write(target: string, opened: Opened, result: Result, sourcePath: string): Promise<void>;
  compare(opened: Opened, result: Result | null): ToolChanges;
  /** Number of subtitles in the opened document. */
  count(opened: Opened): number;
}

/** A cue document and whether its file began with a UTF-8 byte-order mark. */
export interface OpenedCueFile {
  document: CueDocument;
  byteOrderMark: boolean;
}

const UTF8_MARK = [0xef, 0xbb, 0xbf];

/** Reads a file as a cue document; rejects with "No subtitles found in {file name}." when it has no cues. */
export async function readCueFile(path: string): Promise<OpenedCueFile> {
  const bytes = await files.readBytes(path);
  const document = readCueDocument(detectTextEncoding(bytes).text, path);
  if (!document) throw new Error(`No subtitles found in ${fileName(path)}.`);
  return { document, byteOrderMark: UTF8_MARK.every((byte, i) => bytes[i] === byte) };
}

/**
 * Cue-document mode: the text is written as UTF-8 with only the changed cues rewritten; a
 * byte-order mark the file began with is written again.
 */
export const CUE_DOCUMENT_MODE: ToolDocumentMode<OpenedCueFile, Cue[]> = {
  read: readCueFile,
  async write(target, opened, cues) {
    const text = writeCueDocument(opened.document, cues);
    await writeTextAtomic(target, opened.byteOrderMark ? `\uFEFF${text}` : text);
  },
  compare: (opened, cues) => compareCues(opened.document.cues, cues),
  count: (opened) => opened.document.cues.length,
};

/**
 * What an opened SubRip or WebVTT file held for each of its blocks, by identifier, and the format
 * a save writes it in. ASS files are written back into their own lines, where a block's read
 * text is what the save compares against, so they have none.
 */
interface OpenedFileCues {
  format: "srt" | "vtt";
  cues: Map<string, FileCue>;
}

const openedFileCues = new WeakMap<readonly SubtitleBlock[], OpenedFileCues>();

const wholeMs = (seconds: number) => Math.round(seconds * 1000);

/** Each block's subtitle in the file's own text: the next one, in file order, with the block's times. */
function fileCuesOfBlocks(blocks: readonly SubtitleBlock[], text: string, path: string): Map<string, FileCue> {
  const cues = readCueDocument(text, path)?.cues ?? [];
  const found = new Map<string, FileCue>();
  let next = 0;
  for (const block of blocks) {
    const at = cues.findIndex((cue, i) => i >= next && wholeMs(cue.startTime) === wholeMs(block.startTime) && wholeMs(cue.endTime) === wholeMs(block.endTime));
    const cue = at >= 0 ? cues[at] : null;
    if (at >= 0) next = at + 1;
    found.set(block.id, cue ? { startTime: cue.startTime, endTime: cue.endTime, text: cue.text } : block);
  }
  return found;
}

async function readBlockFile(path: string): Promise<SubtitleBlock[]> {
  const { blocks, text } = await readSubtitleFileText(path);
  const format = exportFormatOfPath(path) ?? "srt";
  if ((format === "srt" || format === "vtt") && subtitleTextFormat(text, path) !== "ass") {
    openedFileCues.set(blocks, { format, cues: fileCuesOfBlocks(blocks, text, path) });
  }
  return blocks;
}

/**
 * Block mode: the file read into blocks without formatting; saved by the subtitle writer. A
 * block counts as changed when what the save writes for it differs from what the file held.
 */
export const BLOCK_MODE: ToolDocumentMode<SubtitleBlock[], SubtitleBlock[]> = {
  read: readBlockFile,
  async write(target, _opened, blocks, sourcePath) {
    await saveSubtitleFile(target, blocks, sourcePath);
  },
  compare(opened, blocks) {
    const file = openedFileCues.get(opened);
    if (!file || blocks === null) return compareBlocks(opened, blocks);
    return compareWrittenBlocks(opened, blocks, exportedCues(blocks, file.format), file.cues);
  },
  count: (opened) => opened.length,
};

export interface ToolDocumentState<Opened, Result> {
  /** The file saves go to; after "Save as…" the new file. */
  path: string | null;
  fileName: string;
  opened: Opened | null;
  /** Why the last open failed. */
  error: string | null;
  loading: boolean;
  dragging: boolean;
  /** The result last saved and where, while the screen shows that same result. */
  saved: { result: Result; path: string } | null;
}

function emptyState<Opened, Result>(): ToolDocumentState<Opened, Result> {
  return { path: null, fileName: "", opened: null, error: null, loading: false, dragging: false, saved: null };
}

/** The first path with a subtitle extension, or null. */
export function firstSubtitlePath(paths: readonly string[]): string | null {
  return paths.find((path) => SUBTITLE_EXTENSIONS.includes(fileExtension(path))) ?? null;
}

/** The extension of the path's file name as written (case kept), without the dot. */
function extensionAsWritten(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1);
}

/** The file name "Save as…" offers: the opened path without its extension, " (edited)." and the extension. */
export function editedCopyPath(path: string): string {
  return `${stripExtension(path)} (edited).${extensionAsWritten(path)}`;
}

export class ToolDocument<Opened, Result> implements ReadableStore<ToolDocumentState<Opened, Result>> {
  private readonly store = createStore<ToolDocumentState<Opened, Result>>(emptyState());
  /** The file the opened document was read from; its source for block-mode saves. */
  private sourcePath: string | null = null;
  private opening = 0;

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  constructor(readonly mode: ToolDocumentMode<Opened, Result>) {}

  private update(change: Partial<ToolDocumentState<Opened, Result>>): void {
    this.store.set({ ...this.store.getSnapshot(), ...change });
  }

  /** Opens the file; the last open asked for wins. A failure closes the previous document. */
  async open(path: string): Promise<void> {
    const ticket = ++this.opening;
    this.update({ loading: true, error: null });
    try {
      const opened = await this.mode.read(path);
      if (ticket !== this.opening) return;
      this.sourcePath = path;
      this.update({ path, fileName: fileName(path), opened, error: null, loading: false, saved: null });
    } catch (error) {
      if (ticket !== this.opening) return;
      this.sourcePath = null;
      this.update({ path: null, fileName: "", opened: null, error: failureText(error), loading: false, saved: null });
    }
  }

  /** The open dialog; nothing happens when the user cancels. */
  async browse(): Promise<void> {
    let chosen: string[] | null;
    try {
      chosen = await dialogs.open({ filters: [{ name: "Subtitle Files", extensions: [...SUBTITLE_EXTENSIONS] }] });
    } catch (error) {
      console.error("[ToolDocument] The open dialog failed:", failureText(error));
      return;
    }
    if (chosen && chosen.length > 0) await this.open(chosen[0]);
  }

  close(): void {
    this.opening++;
    this.sourcePath = null;
    this.store.set({ ...emptyState<Opened, Result>(), dragging: this.getSnapshot().dragging });
  }

  /** Files dragged over the window and dropped on it: the first subtitle file dropped is opened. */
  handleDrop(event: FileDropEvent): void {
    if (event.type === "drop") {
      this.update({ dragging: false });
      const path = firstSubtitlePath(event.paths);
      if (path !== null) void this.open(path);
    } else {
      const dragging = event.type !== "leave";
      if (dragging !== this.getSnapshot().dragging) this.update({ dragging });
    }
  }

  /** Follows the window's file drops until the answer is called. */
  listenForDrops(): Unlisten {
    let stopped = false;
    let stop: Unlisten | null = null;
    fileDrops.listen((event) => this.handleDrop(event)).then(
      (unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.error("[ToolDocument] Could not listen for dropped files:", failureText(error)),
    );
    return () => {
      stopped = true;
      stop?.();
    };
  }

  /** Writes the result over the opened file; answers whether it was written. */
  save(result: Result): Promise<boolean> {
    const { path } = this.getSnapshot();
    if (path === null) return Promise.resolve(false);
    return this.writeTo(path, result);
  }

  /** Asks for a new file beside the opened one and writes the result there; that file becomes the opened one. */
  async saveAs(result: Result): Promise<boolean> {
    const { path } = this.getSnapshot();
    if (path === null) return false;
    const extension = extensionAsWritten(path);
    let target: string | null;
    try {
      target = await dialogs.save({
        title: "Save Subtitle File",
        defaultPath: editedCopyPath(path),
        filters: [{ name: `Subtitle File (.${extension})`, extensions: [extension] }],
      });
    } catch (error) {
      await showError(SAVE_FAILED_TITLE, error);
      return false;
    }
    if (!target) return false;
    return this.writeTo(target, result);
  }

  private async writeTo(target: string, result: Result): Promise<boolean> {
    const { opened } = this.getSnapshot();
    const source = this.sourcePath;
    if (opened === null || source === null) return false;
    try {
      await this.mode.write(target, opened, result, source);
    } catch (error) {
      await showError(SAVE_FAILED_TITLE, error);
      return false;
    }
    if (this.getSnapshot().opened !== opened) return true;
    this.update({ path: target, fileName: fileName(target), saved: { result, path: target } });
    return true;
  }
}

export const createCueToolDocument = () => new ToolDocument(CUE_DOCUMENT_MODE);
export const createBlockToolDocument = () => new ToolDocument(BLOCK_MODE);
