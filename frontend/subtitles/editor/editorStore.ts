// The Edit Subtitles screen's document: the blocks with their history and saved point, where
// they came from, the media record they are shown against, the selection, the search, the
// playhead and the player of the media's sound. It opens documents (with the questions that guard unsaved edits), applies every
// edit through the history, keeps the "unsaved:" task while there are unsaved edits, mirrors
// the document into the session storage, saves and exports. It lives for the whole page, so
// the document survives leaving the screen.
import { scanVideoFile } from "../../media/mediaCommands";
import { videoExtensions, type VideoFile } from "../../media/mediaKinds";
import { createSerialQueue, writeTextAtomic } from "../../shell/atomicWrite";
import { dialogs, type FileFilter } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { askConfirm, showError } from "../../shell/kit/dialogs";
import { fileName } from "../../shell/kit/format";
import { createStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry as pageTaskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import { saveSubtitleFile } from "../assSourceMap";
import type { FormattingDialect, FormattingProperty } from "../formatting";
import { isAssBlockId, type SubtitleBlock } from "../subtitleBlock";
import { EXPORT_FORMATS, exportFormatOfPath, exportSubtitles, saveSubtitlesAs, type ExportFormat } from "../subtitleExport";
import { karaokeLinesOf, readSubtitleFile } from "../subtitleFile";
import { loadSubtitleLayout } from "../subtitleLayout";
import {
  deleteBlocks,
  endAtPlayhead,
  insertAfter,
  mergeBlocks,
  newBlockAt,
  nudgeTime,
  setBlockText,
  setBlockTimes,
  setColour,
  setTypedTime,
  shiftBlocks,
  sortByStart,
  splitBlock,
  startAtPlayhead,
  toggleStyle,
  type Blocks,
  type EditResult,
  type TimeField,
} from "./blockEdits";
import {
  defaultSavePath,
  EDITOR_READ_OPTIONS,
  documentDialect,
  documentDuration,
  documentName,
  isSubtitleOnly,
  readOpenRequest,
  subtitleOnlyRecord,
  UNNAMED_SUBTITLE,
  type OpenRequest,
} from "./documentRecord";
import { shareBlockTimes } from "./blockIndex";
import { canRedo, canUndo, isDirty, markSaved, recordChange, redo, startHistory, undo, type EditHistory } from "./editHistory";
import {
  clearStoredDocument,
  pageSessionStorage,
  readStoredDocument,
  removeOldKeys,
  RESTORE_FAILED_LOG,
  writeDocumentKeys,
  writeStoredBlocks,
  type DocumentSource,
  type SessionStorage,
  type StoredDocument,
} from "./editorSession";
import { listedBlocks, NO_FIND, replaceAll, replaceReport, type FindOptions } from "./findReplace";
import { EditorPlayer, type FrameScheduler } from "./editorPlayer";
import { EditorTracks } from "./editorTracks";
import { createPlaybackClock, type SettablePlaybackClock } from "./playbackClock";
import { clickRow, EMPTY_SELECTION, keepListed, moveFocus, selectAll, selectIds, type ClickModifiers, type Selection } from "./tableSelection";

/** The stored blocks are written this long after the last change. */
export const SESSION_WRITE_DELAY_MS = 500;

export const SUBTITLE_OPEN_FILTERS: FileFilter[] = [{ name: "Subtitles", extensions: ["srt", "vtt", "webvtt", "ass", "ssa"] }];

export const VIDEO_OPEN_FILTERS: FileFilter[] = [{ name: "Video Files", extensions: [...videoExtensions] }];

export const SAVE_FILTERS: FileFilter[] = [
  { name: "SubRip (SRT)", extensions: ["srt"] },
  { name: "WebVTT (VTT)", extensions: ["vtt", "webvtt"] },
  { name: "Advanced SubStation Alpha", extensions: ["ass", "ssa"] },
  { name: "Plain text", extensions: ["txt"] },
];

export const EXPORT_CHOICES: readonly { format: ExportFormat; label: string; description: string }[] = [
  { format: "srt", label: "SRT", description: "SubRip Subtitle — most compatible" },
  { format: "vtt", label: "VTT", description: "WebVTT — for web videos" },
  { format: "ass", label: "ASS", description: "Advanced SubStation Alpha — styled subtitles" },
  { format: "txt", label: "TXT", description: "Plain text — no timestamps" },
];

export const FAILURE_TITLES = {
  open: "Failed to open subtitle file",
  video: "Could not open video",
  save: "Failed to save subtitles",
  export: "Failed to export subtitles",
} as const;

export const DISCARD_TITLE = "Discard unsaved changes?";
export const DISCARD_LABEL = "Discard";

/** The question before another screen's file replaces unsaved edits. */
export const discardToOpenText = (current: string, next: string): string =>
  `${current} has edits that have not been saved. Open ${next} anyway and lose them?`;

/** The question before an action of the screen replaces unsaved edits. */
export const discardText = (current: string): string => `${current} has edits that have not been saved. They will be lost.`;

export interface OpenDocument {
  media: VideoFile;
  source: DocumentSource | null;
  history: EditHistory<Blocks>;
  dialect: FormattingDialect;
  /** Counts the documents loaded, so that a late edit of an earlier one is dropped. */
  generation: number;
  /** Karaoke lines of the file, which are not dialogue lines and so not in the table. */
  karaokeNotShown: number;
}

export interface EditorState {
  document: OpenDocument | null;
  /** The present blocks, sorted by start (empty without a document). */
  blocks: Blocks;
  /** The blocks the table lists under the search. */
  listed: Blocks;
  selection: Selection;
  find: FindOptions;
  dirty: boolean;
  /** A document is being opened or saved. */
  busy: "opening" | "saving" | null;
  /** The block whose text cell should take the cursor, and a counter so the same block can be asked again. */
  textEditRequest: { id: string; seq: number } | null;
  /** The block whose text cell holds typing not yet applied (it applies when the cell is left); the document is unsaved meanwhile. */
  typingIn: string | null;
}

/** Save does something: there are unsaved edits, or the document has no file of its own yet. */
export const canSave = (state: EditorState): boolean => state.document !== null && (state.dirty || state.document.source?.type !== "file");
export const canUndoIn = (state: EditorState): boolean => state.document !== null && canUndo(state.document.history);
export const canRedoIn = (state: EditorState): boolean => state.document !== null && canRedo(state.document.history);

const INITIAL: EditorState = {
  document: null,
  blocks: [],
  listed: [],
  selection: EMPTY_SELECTION,
  find: NO_FIND,
  dirty: false,
  busy: null,
  textEditRequest: null,
  typingIn: null,
};

export interface EditorStoreOptions {
  storage?: SessionStorage;
  tasks?: TaskRegistry;
  /** The player's animation frames (the page's by default). */
  frames?: FrameScheduler;
}

export class SubtitleEditorStore {
  private readonly state = createStore<EditorState>(INITIAL);
  /** The playhead, moved by the player and read by the edits that act at it. */
  readonly playhead: SettablePlaybackClock = createPlaybackClock();
  /** The sound of the document's media, which moves the playhead while it plays. */
  readonly player: EditorPlayer;
  /** The subtitle tracks the document's video offers, and the files dropped on the window. */
  readonly tracks: EditorTracks;
  private readonly storage: () => SessionStorage;
  private readonly tasks: TaskRegistry;
  private readonly queue = createSerialQueue();
  private readonly handledLocations = new Set<string>();
  private generation = 0;
  private unsavedTask: string | null = null;
  private blocksWrite = 0;
  private questionsOpen = 0;

  constructor(options: EditorStoreOptions = {}) {
    this.storage = options.storage ? () => options.storage! : pageSessionStorage;
    this.tasks = options.tasks ?? pageTaskRegistry;
    this.player = new EditorPlayer({ clock: this.playhead, duration: this.duration, frames: options.frames });
    this.tracks = new EditorTracks(this);
  }

  /** The length of the document's time line: the video's, or for subtitles alone, until 1 s after the last block. */
  duration = (): number => {
    const { document, blocks } = this.state.getSnapshot();
    return document ? documentDuration(document.media, blocks) : 0;
  };

  getSnapshot = (): EditorState => this.state.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  /** A question box of the editor is waiting for the user. */
  isAsking = (): boolean => this.questionsOpen > 0;

  private document(): OpenDocument | null {
    return this.state.getSnapshot().document;
  }

  // ---- opening ---------------------------------------------------------------------------

  /**
   * The screen was entered with a navigation state (handled once per history entry): a subtitle
   * path is read and opened, a media record is shown with its blocks, each after asking when
   * the kept document has unsaved edits; without one, the kept document stays or the session's
   * is restored.
   */
  enter = (navigationState: unknown, locationKey: string | null): Promise<void> =>
    this.queue(async () => {
      removeOldKeys(this.storage());
      const fresh = locationKey !== null && !this.handledLocations.has(locationKey);
      if (locationKey !== null) this.handledLocations.add(locationKey);
      const request = fresh ? readOpenRequest(navigationState) : null;
      const kept = this.keptDocument();
      if (request === null) {
        this.restoreIfEmpty(kept);
        return;
      }
      if (kept?.unsaved) {
        const current = kept.media ? documentName(kept.media) : fileName(kept.source?.path ?? UNNAMED_SUBTITLE);
        const next = request.kind === "subtitle" ? fileName(request.path) : documentName(request.media);
        if (!(await this.ask(discardToOpenText(current, next)))) {
          this.restoreIfEmpty(kept);
          return;
        }
      }
      if (!(await this.openRequest(request))) this.restoreIfEmpty(kept);
    });

  /** The screen closes: the blocks are written to the session now rather than later. */
  leave = (): void => {
    const { document } = this.state.getSnapshot();
    this.blocksWrite++;
    if (document) writeStoredBlocks(this.storage(), document.history.present);
  };

  /** The "Open subtitles" button: the open dialog, then the file, after asking about unsaved edits. */
  openSubtitlesDialog = (): Promise<void> =>
    this.queue(async () => {
      if (!(await this.confirmDiscard())) return;
      let paths: string[] | null;
      try {
        paths = await dialogs.open({ title: "Open Subtitle File", filters: SUBTITLE_OPEN_FILTERS });
      } catch (error) {
        await showError(FAILURE_TITLES.open, error);
        return;
      }
      if (paths && paths.length > 0) await this.openRequest({ kind: "subtitle", path: paths[0] });
    });

  /** A subtitle file (dropped on the window) as the document, after asking about unsaved edits. */
  openSubtitleFile = (path: string): Promise<void> =>
    this.queue(async () => {
      if (await this.confirmDiscard()) await this.openRequest({ kind: "subtitle", path });
    });

  /** A video (dropped on the window): its probed record replaces the document, after asking about unsaved edits. */
  openVideoFile = (path: string): Promise<void> =>
    this.queue(async () => {
      if (await this.confirmDiscard()) await this.openVideo(path);
    });

  /** Runs after the opening, saving and clearing already asked for, and before any asked for later. */
  exclusive = <T>(job: () => Promise<T>): Promise<T> => this.queue(job);

  /**
   * The "Open video" button: after asking about unsaved edits, the open dialog and the probe of
   * the chosen file, whose record replaces the document (without blocks).
   */
  openVideoDialog = (): Promise<void> =>
    this.queue(async () => {
      if (!(await this.confirmDiscard())) return;
      let paths: string[] | null;
      try {
        paths = await dialogs.open({ title: "Open Video", filters: VIDEO_OPEN_FILTERS });
      } catch (error) {
        await showError(FAILURE_TITLES.video, error);
        return;
      }
      if (paths && paths.length > 0) await this.openVideo(paths[0]);
    });

  private async openVideo(path: string): Promise<void> {
    this.setBusy("opening");
    try {
      this.load(await scanVideoFile(path), [], null);
    } catch (error) {
      await showError(FAILURE_TITLES.video, error);
    } finally {
      this.setBusy(null);
    }
  }

  /**
   * Shows a media record with blocks read elsewhere (a video, a track), replacing the document.
   * The caller has asked `confirmDiscard` first.
   */
  showMedia = (media: VideoFile, blocks: readonly SubtitleBlock[], source: DocumentSource | null): void => {
    this.load(media, blocks, source);
  };

  /** True when nothing unsaved would be lost, or the user agreed to lose it. */
  confirmDiscard = async (): Promise<boolean> => {
    const { document, dirty } = this.state.getSnapshot();
    if (!document || !dirty) return true;
    return this.ask(discardText(documentName(document.media)));
  };

  /** "Clear file": after the question, no document, no task and nothing in the session. */
  clearFile = (): Promise<void> =>
    this.queue(async () => {
      if (!(await this.confirmDiscard())) return;
      this.generation++;
      this.blocksWrite++;
      this.commit({ ...INITIAL, find: this.state.getSnapshot().find });
      clearStoredDocument(this.storage());
      this.playhead.set(0);
      this.player.show(null);
    });

  private async ask(text: string): Promise<boolean> {
    this.questionsOpen++;
    try {
      return await askConfirm(DISCARD_TITLE, text, DISCARD_LABEL);
    } finally {
      this.questionsOpen--;
    }
  }

  /** The document kept in memory, or else the one in the session storage (a broken one is logged and ignored). */
  private keptDocument(): StoredDocument | null {
    const { document, dirty } = this.state.getSnapshot();
    if (document) return { media: document.media, blocks: [...document.history.present], source: document.source, unsaved: dirty };
    try {
      return readStoredDocument(this.storage());
    } catch (error) {
      console.error(RESTORE_FAILED_LOG, error);
      return null;
    }
  }

  private restoreIfEmpty(kept: StoredDocument | null): void {
    if (this.document() !== null || kept === null) return;
    const media = kept.media ?? subtitleOnlyRecord(kept.source?.path ?? null, kept.blocks);
    this.load(media, kept.blocks, kept.source, !kept.unsaved);
  }

  private async openRequest(request: OpenRequest): Promise<boolean> {
    if (request.kind === "media") {
      const source = request.subtitlePath === null ? null : { path: request.subtitlePath, type: "file" as const };
      this.load(request.media, request.blocks, source);
      return true;
    }
    this.setBusy("opening");
    try {
      const blocks = await readSubtitleFile(request.path, EDITOR_READ_OPTIONS);
      this.load(subtitleOnlyRecord(request.path, blocks), blocks, { path: request.path, type: "file" }, true, karaokeLinesOf(request.path));
      return true;
    } catch (error) {
      await showError(FAILURE_TITLES.open, error);
      return false;
    } finally {
      this.setBusy(null);
    }
  }

  private setBusy(busy: EditorState["busy"]): void {
    this.state.set({ ...this.state.getSnapshot(), busy });
  }

  /** A new document: the history starts over (saved unless it is restored with unsaved edits). */
  private load(media: VideoFile, blocks: readonly SubtitleBlock[], source: DocumentSource | null, saved = true, karaokeNotShown = 0): void {
    const sorted = sortByStart(blocks);
    const document: OpenDocument = {
      media,
      source,
      history: startHistory<Blocks>(sorted, saved),
      dialect: documentDialect(source?.path ?? null, sorted),
      generation: ++this.generation,
      karaokeNotShown,
    };
    this.playhead.set(0);
    this.commit({ ...this.state.getSnapshot(), document, selection: EMPTY_SELECTION, textEditRequest: null, typingIn: null });
    this.player.show(media);
  }

  // ---- the state after a change, and what follows it ------------------------------------------

  private commit(draft: EditorState): void {
    const previous = this.state.getSnapshot();
    const document = draft.document;
    const blocks = document ? document.history.present : [];
    const listed = blocks === previous.blocks && draft.find === previous.find ? previous.listed : listedBlocks(blocks, draft.find);
    const unchanged = listed === previous.listed && draft.selection === previous.selection;
    const next: EditorState = {
      ...draft,
      blocks,
      listed,
      selection: unchanged ? draft.selection : keepListed(draft.selection, listed),
      dirty: document !== null && (isDirty(document.history) || draft.typingIn !== null),
    };
    this.state.set(next);
    this.followUnsavedTask(next);
    this.persist(previous, next);
  }

  /** The "unsaved:" task is registered exactly while the document holds unsaved edits. */
  private followUnsavedTask(state: EditorState): void {
    const name = state.document && state.dirty ? taskNames.unsaved(state.document.media.info.path || documentName(state.document.media)) : null;
    const wanted = name?.key ?? null;
    if (wanted === this.unsavedTask) return;
    if (this.unsavedTask !== null) this.tasks.end(this.unsavedTask);
    if (name !== null) this.tasks.begin(name.key, name.label);
    this.unsavedTask = wanted;
  }

  private persist(previous: EditorState, next: EditorState): void {
    const before = previous.document;
    const after = next.document;
    if (!after) return;
    if (!before || before.media !== after.media || before.source !== after.source || previous.dirty !== next.dirty) {
      writeDocumentKeys(this.storage(), after.media, after.source, next.dirty);
    }
    if (before?.history.present !== after.history.present) this.scheduleBlocksWrite();
  }

  private scheduleBlocksWrite(): void {
    const ticket = ++this.blocksWrite;
    void getClock()
      .sleep(SESSION_WRITE_DELAY_MS)
      .then(() => {
        const { document } = this.state.getSnapshot();
        if (ticket === this.blocksWrite && document) writeStoredBlocks(this.storage(), document.history.present);
      });
  }

  // ---- edits -------------------------------------------------------------------------------

  /** Applies an edit of the present blocks through the history; answers whether anything changed. */
  private edit(run: (blocks: Blocks, selection: Selection) => EditResult | null, generation?: number): boolean {
    const state = this.state.getSnapshot();
    const document = state.document;
    if (!document || (generation !== undefined && generation !== document.generation)) return false;
    const result = run(document.history.present, state.selection);
    if (result === null) return false;
    const history = recordChange(document.history, result.blocks);
    if (history === document.history) return false;
    if (result.textsOnly) shareBlockTimes(document.history.present, result.blocks);
    this.commit({ ...state, document: { ...document, history }, selection: result.select ? selectIds(result.select) : state.selection });
    return true;
  }

  private selectedIds(): ReadonlySet<string> {
    return this.state.getSnapshot().selection.ids;
  }

  /** The one selected block, or null when there are none or several. */
  singleSelected = (): string | null => {
    const { ids } = this.state.getSnapshot().selection;
    return ids.size === 1 ? [...ids][0] : null;
  };

  /** The generation of the open document, for edits that may arrive after it was replaced. */
  currentGeneration = (): number => this.document()?.generation ?? -1;

  /** A typed time; false when it was refused (unreadable, or an end not after the start). */
  setTime = (id: string, field: TimeField, typed: string, generation?: number): boolean =>
    this.edit((blocks) => setTypedTime(blocks, id, field, typed), generation);

  /** A start or end set to a number of seconds (kept to the millisecond); refused like a typed time. */
  setTimeValue = (id: string, field: TimeField, seconds: number): boolean =>
    this.edit((blocks) => setBlockTimes(blocks, id, field === "start" ? { start: seconds } : { end: seconds }));

  /** Both times of a block at once (a drag on the timeline); refused like a typed time. */
  setBlockSpan = (id: string, start: number, end: number): boolean => this.edit((blocks) => setBlockTimes(blocks, id, { start, end }));

  nudgeTime = (id: string, field: TimeField, delta: number): boolean => this.edit((blocks) => nudgeTime(blocks, id, field, delta));

  setText = (id: string, text: string, generation?: number): boolean => this.edit((blocks) => setBlockText(blocks, id, text), generation);

  /**
   * A text cell holds typing that differs from its block's text (true), or no longer does
   * (false): the document reads as unsaved from the first keystroke, not only once the cell is left.
   */
  noteTyping = (id: string, typing: boolean, generation?: number): void => {
    const state = this.state.getSnapshot();
    if (!state.document || (generation !== undefined && generation !== state.document.generation)) return;
    const typingIn = typing ? id : state.typingIn === id ? null : state.typingIn;
    if (typingIn !== state.typingIn) this.commit({ ...state, typingIn });
  };

  /** A new block at the playhead ("Add first block" too). */
  newBlock = (): boolean => this.edit((blocks) => newBlockAt(blocks, this.playhead.get()));

  insertAfter = (id: string): boolean => this.edit((blocks) => insertAfter(blocks, id));

  split = (): boolean => {
    const id = this.singleSelected();
    return id !== null && this.edit((blocks) => splitBlock(blocks, id, this.playhead.get()));
  };

  merge = (): boolean => this.edit((blocks, selection) => mergeBlocks(blocks, selection.ids));

  deleteSelected = (): boolean => this.edit((blocks, selection) => deleteBlocks(blocks, selection.ids));

  deleteBlock = (id: string): boolean => this.edit((blocks) => deleteBlocks(blocks, new Set([id])));

  startAtPlayhead = (): boolean => {
    const id = this.singleSelected();
    return id !== null && this.edit((blocks) => startAtPlayhead(blocks, id, this.playhead.get()));
  };

  endAtPlayhead = (): boolean => {
    const id = this.singleSelected();
    return id !== null && this.edit((blocks) => endAtPlayhead(blocks, id, this.playhead.get()));
  };

  /** The selection moved by a signed number of seconds, never before 0. */
  shiftSelection = (seconds: number): boolean => this.edit((blocks, selection) => shiftBlocks(blocks, selection.ids, seconds));

  toggleStyle = (property: FormattingProperty): boolean => {
    const dialect = this.document()?.dialect ?? "html";
    return this.edit((blocks) => toggleStyle(blocks, this.selectedIds(), property, dialect));
  };

  setColour = (colour: string | null): boolean => {
    const dialect = this.document()?.dialect ?? "html";
    return this.edit((blocks) => setColour(blocks, this.selectedIds(), colour, dialect));
  };

  undo = (): void => this.stepHistory(undo);
  redo = (): void => this.stepHistory(redo);

  private stepHistory(step: (history: EditHistory<Blocks>) => EditHistory<Blocks>): void {
    const state = this.state.getSnapshot();
    if (!state.document) return;
    const history = step(state.document.history);
    if (history === state.document.history) return;
    // The selection keeps only blocks still listed (see commit).
    this.commit({ ...state, document: { ...state.document, history } });
  }

  // ---- selection and search -------------------------------------------------------------------

  private listedIds(): string[] {
    return this.state.getSnapshot().listed.map((block) => block.id);
  }

  private select(selection: Selection): void {
    const state = this.state.getSnapshot();
    if (selection !== state.selection) this.state.set({ ...state, selection });
  }

  clickBlock = (id: string, modifiers: ClickModifiers = {}): void => this.select(clickRow(this.state.getSnapshot().selection, this.listedIds(), id, modifiers));

  /** The focus (and selection) on the block, as when its cell is entered. */
  focusBlock = (id: string): void => {
    const { selection } = this.state.getSnapshot();
    if (selection.focus === id && selection.ids.has(id)) return;
    this.select(selection.ids.has(id) ? { ...selection, focus: id } : clickRow(selection, this.listedIds(), id));
  };

  moveFocus = (delta: number, extend: boolean): void => this.select(moveFocus(this.state.getSnapshot().selection, this.listedIds(), delta, extend));

  selectAll = (): void => this.select(selectAll(this.listedIds()));

  clearSelection = (): void => this.select(EMPTY_SELECTION);

  /** Puts the cursor at the end of the focused block's text. */
  editFocusedText = (): void => {
    const state = this.state.getSnapshot();
    const id = state.selection.focus;
    if (id === null) return;
    this.state.set({ ...state, textEditRequest: { id, seq: (state.textEditRequest?.seq ?? 0) + 1 } });
  };

  setFind = (change: Partial<FindOptions>): void => {
    const state = this.state.getSnapshot();
    this.commit({ ...state, find: { ...state.find, ...change } });
  };

  /** Replaces every match of the search in every block; answers the report to show. */
  replaceAll = (replacement: string): string => {
    const { find } = this.state.getSnapshot();
    let count = 0;
    this.edit((blocks) => {
      const result = replaceAll(blocks, find, replacement);
      count = result.count;
      return { blocks: result.blocks.every((block, i) => block === blocks[i]) ? blocks : result.blocks, textsOnly: true };
    });
    return replaceReport(count);
  };

  // ---- saving and exporting ---------------------------------------------------------------------

  /** Saves into the document's file, or through the save dialog when it has none; answers whether it saved. */
  save = (): Promise<boolean> =>
    this.queue(async () => {
      const document = this.document();
      if (!document) return false;
      this.setBusy("saving");
      try {
        return document.source?.type === "file" ? await this.saveInPlace(document, document.source.path) : await this.saveAs(document);
      } finally {
        this.setBusy(null);
      }
    });

  private async saveInPlace(document: OpenDocument, path: string): Promise<boolean> {
    const written = document.history.present;
    try {
      await saveSubtitleFile(path, written, path, EDITOR_READ_OPTIONS);
    } catch (error) {
      await showError(FAILURE_TITLES.save, error);
      return false;
    }
    this.markSaved(document.generation, written);
    return true;
  }

  private async saveAs(document: OpenDocument): Promise<boolean> {
    const written = document.history.present;
    let path: string | null;
    try {
      path = await dialogs.save({ title: "Save Subtitle File", defaultPath: defaultSavePath(document.media, ".srt"), filters: SAVE_FILTERS });
      if (!path) return false;
      await saveSubtitlesAs(path, written);
    } catch (error) {
      await showError(FAILURE_TITLES.save, error);
      return false;
    }
    const media = isSubtitleOnly(document.media) ? subtitleOnlyRecord(path, written) : document.media;
    const source: DocumentSource = { path, type: "file" };
    if (exportFormatOfPath(path) === "ass" && written.some((block) => isAssBlockId(block.id))) {
      // The identifiers name lines of another file: read the written one for its own.
      try {
        this.load(media, await readSubtitleFile(path, EDITOR_READ_OPTIONS), source, true, karaokeLinesOf(path));
        return true;
      } catch (error) {
        await showError(FAILURE_TITLES.open, error);
      }
    }
    const state = this.state.getSnapshot();
    if (state.document?.generation === document.generation) {
      const history = markSaved(state.document.history, written);
      this.commit({ ...state, document: { ...state.document, media, source, history } });
    }
    return true;
  }

  private markSaved(generation: number, written: Blocks): void {
    const state = this.state.getSnapshot();
    if (state.document?.generation !== generation) return;
    this.commit({ ...state, document: { ...state.document, history: markSaved(state.document.history, written) } });
  }

  /** Writes the blocks in the format through the save dialog "Export as …"; the document stays as it is. */
  exportAs = async (format: ExportFormat): Promise<boolean> => {
    const document = this.document();
    if (!document) return false;
    const entry = EXPORT_FORMATS.find((candidate) => candidate.format === format)!;
    try {
      const path = await dialogs.save({
        title: `Export as ${format.toUpperCase()}`,
        defaultPath: defaultSavePath(document.media, `.${format}`),
        filters: [{ name: entry.dialogName, extensions: entry.extensions }],
      });
      if (!path) return false;
      await writeTextAtomic(path, exportSubtitles(document.history.present, format, loadSubtitleLayout()));
      return true;
    } catch (error) {
      await showError(FAILURE_TITLES.export, error);
      return false;
    }
  };
}

/** The page's one editor document. */
export const subtitleEditor = new SubtitleEditorStore();
