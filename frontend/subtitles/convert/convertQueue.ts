// The Convert screen's queue: rows of subtitle files with their target and state, added and
// re-targeted one step at a time on a single chain, converted one after another. The screen
// makes one queue when it opens and drops it when it closes.
import { failureText, listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { createSerialQueue } from "../../shell/atomicWrite";
import { getClock } from "../../shell/clock";
import { commands } from "../../shell/commands";
import { recordConversion } from "../../shell/dashboard/activityRecorders";
import { fileName } from "../../shell/kit/format";
import { createStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry } from "../../shell/taskRegistry";
import type { ExportFormat } from "../subtitleExport";
import { convertFile } from "./convertFile";
import { allowedTargets, classifyPath, INPUT_KINDS, isOcrKind, targetFor, uniqueOutputPath, type InputKind } from "./convertKinds";

export type RowStatus = "pending" | "converting" | "done" | "error";

export interface ConvertRow {
  id: string;
  inputPath: string;
  fileName: string;
  outputPath: string;
  format: InputKind;
  target: ExportFormat;
  status: RowStatus;
  statusMessage?: string;
  subtitleCount?: number;
  error?: string;
  errorExpanded?: boolean;
  /** The OCR engine's label (`get_ocr_ep_status`) once known. */
  ocrLabel?: string;
}

export interface ConvertQueueState {
  rows: readonly ConvertRow[];
  /** The target chosen last in the toolbar; new rows take it when they may. */
  preferred: ExportFormat;
  checked: ReadonlySet<string>;
  /** A run of conversions is going on. */
  running: boolean;
}

interface OcrProgress {
  inputPath?: string;
  message?: string;
}

const OCR_STARTING = "Initialising OCR engine";

const isConvertible = (row: ConvertRow): boolean => row.status === "pending" || row.status === "error";

export class ConvertQueue {
  private readonly state = createStore<ConvertQueueState>({ rows: [], preferred: "srt", checked: new Set(), running: false });
  private readonly chain = createSerialQueue();

  getSnapshot = (): ConvertQueueState => this.state.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  private patch(next: Partial<ConvertQueueState>): void {
    this.state.set({ ...this.state.getSnapshot(), ...next });
  }

  private updateRow(id: string, change: Partial<ConvertRow>): void {
    this.patch({ rows: this.getSnapshot().rows.map((row) => (row.id === id ? { ...row, ...change } : row)) });
  }

  private row(id: string): ConvertRow | undefined {
    return this.getSnapshot().rows.find((row) => row.id === id);
  }

  /** Runs a step on the add-and-change chain; a failure is logged and the chain goes on. */
  private onChain(what: string, step: () => Promise<void>): Promise<void> {
    return this.chain(step).catch((error: unknown) => console.error(`[Convert] Could not ${what}:`, failureText(error)));
  }

  // ---- adding and re-targeting ----

  /** Queues the accepted files among the paths; others, and files already queued, are skipped. */
  addPaths = (paths: readonly string[]): Promise<void> => this.onChain("add files", () => this.addNow(paths));

  private async addNow(paths: readonly string[]): Promise<void> {
    const { rows, preferred } = this.getSnapshot();
    const queued = new Set(rows.map((row) => row.inputPath));
    const taken = rows.map((row) => row.outputPath);
    const added: ConvertRow[] = [];
    for (const path of paths) {
      const input = await classifyPath(path);
      if (!input || queued.has(input.inputPath)) continue;
      queued.add(input.inputPath);
      const target = targetFor(input.kind, preferred);
      const outputPath = await uniqueOutputPath(input.inputPath, target, taken);
      taken.push(outputPath);
      added.push({
        id: `${input.inputPath}_${getClock().now()}`,
        inputPath: input.inputPath,
        fileName: fileName(input.inputPath),
        outputPath,
        format: input.kind,
        target,
        status: "pending",
      });
    }
    if (added.length > 0) this.patch({ rows: [...this.getSnapshot().rows, ...added] });
  }

  /** The toolbar's "Set output…": the target of the given rows, and the preferred target. */
  setTargetOf = (ids: readonly string[], target: ExportFormat): Promise<void> => {
    this.patch({ preferred: target });
    return this.onChain("change the output", () => this.retarget(ids, target));
  };

  /** A row's own format choice. */
  setRowTarget = (id: string, target: ExportFormat): Promise<void> => this.onChain("change the output", () => this.retarget([id], target));

  private async retarget(ids: readonly string[], target: ExportFormat): Promise<void> {
    for (const id of ids) {
      const row = this.row(id);
      if (!row || row.status === "converting" || row.target === target || !allowedTargets(row.format).includes(target)) continue;
      const taken = this.getSnapshot().rows.filter((other) => other.id !== id).map((other) => other.outputPath);
      const outputPath = await uniqueOutputPath(row.inputPath, target, taken);
      const reset: Partial<ConvertRow> = row.status === "done" ? { status: "pending", subtitleCount: undefined, statusMessage: undefined } : {};
      this.updateRow(id, { target, outputPath, ...reset });
    }
  }

  // ---- converting ----

  /** Converts the checked pending or failed rows, or every such row when none is checked (as they are once adding is done). */
  convertQueued = (): Promise<void> => this.run(() => convertTargets(this.getSnapshot()).map((row) => row.id));

  /** A row's own "Convert". */
  convertRow = (id: string): Promise<void> => this.run(() => [id]);

  /** Waits for the add-and-change chain, then converts the picked rows one at a time, each only if it still may be. */
  private async run(pick: () => readonly string[]): Promise<void> {
    if (this.getSnapshot().running) return;
    this.patch({ running: true });
    try {
      await this.chain(async () => undefined);
      for (const id of pick()) {
        const row = this.row(id);
        if (row && isConvertible(row)) await this.convertOne(row);
      }
    } finally {
      this.patch({ running: false });
    }
  }

  private async convertOne(row: ConvertRow): Promise<void> {
    const ocr = isOcrKind(row.format);
    this.updateRow(row.id, { status: "converting", statusMessage: undefined, error: undefined, errorExpanded: false, subtitleCount: undefined });
    let unlisten: Unlisten | null = null;
    try {
      if (ocr) unlisten = await this.followOcr(row);
      const { key, label } = taskNames.convert(row.inputPath);
      const outcome = await taskRegistry.run(key, label, () => convertFile(row));
      if (outcome.success) {
        this.updateRow(row.id, { status: "done", subtitleCount: outcome.subtitleCount });
        recordConversion(outcome.subtitleCount);
      } else {
        this.updateRow(row.id, { status: "error", error: outcome.error ?? undefined });
      }
    } catch (error) {
      this.updateRow(row.id, { status: "error", error: failureText(error) });
    } finally {
      unlisten?.();
      if (ocr) await this.readOcrLabel(row.id);
    }
  }

  private followOcr(row: ConvertRow): Promise<Unlisten> {
    return listenEvent<OcrProgress>("ocr-progress", (payload) => {
      if (payload?.inputPath !== row.inputPath || typeof payload.message !== "string") return;
      this.updateRow(row.id, { statusMessage: payload.message });
      if (payload.message.startsWith(OCR_STARTING)) void this.readOcrLabel(row.id);
    });
  }

  private async readOcrLabel(id: string): Promise<void> {
    const label = await commands.get_ocr_ep_status().catch(() => null);
    if (typeof label === "string") this.updateRow(id, { ocrLabel: label });
  }

  // ---- the list ----

  /** Takes a row off the list, unless it is converting. */
  remove = (id: string): void => {
    const row = this.row(id);
    if (!row || row.status === "converting") return;
    const checked = new Set(this.getSnapshot().checked);
    checked.delete(id);
    this.patch({ rows: this.getSnapshot().rows.filter((other) => other.id !== id), checked });
  };

  clearDone = (): void => {
    const { rows, checked } = this.getSnapshot();
    const kept = rows.filter((row) => row.status !== "done");
    this.patch({ rows: kept, checked: new Set([...checked].filter((id) => kept.some((row) => row.id === id))) });
  };

  toggleChecked = (id: string): void => {
    const checked = new Set(this.getSnapshot().checked);
    if (!checked.delete(id)) checked.add(id);
    this.patch({ checked });
  };

  checkAll = (): void => this.patch({ checked: new Set(this.getSnapshot().rows.map((row) => row.id)) });
  uncheckAll = (): void => this.patch({ checked: new Set() });

  toggleErrorDetails = (id: string): void => {
    const row = this.row(id);
    if (row) this.updateRow(id, { errorExpanded: !row.errorExpanded });
  };
}

// ---- what the screen shows ----

/** The rows a "Convert" of the toolbar takes: the checked pending or failed rows, or all such rows when none is checked. */
export function convertTargets({ rows, checked }: ConvertQueueState): ConvertRow[] {
  const pool = checked.size > 0 ? rows.filter((row) => checked.has(row.id)) : rows;
  return pool.filter(isConvertible);
}

/** The rows "Set output…" changes: the checked ones, or all when none is checked. */
export function selectedRowIds({ rows, checked }: ConvertQueueState): string[] {
  return (checked.size > 0 ? rows.filter((row) => checked.has(row.id)) : rows).map((row) => row.id);
}

export function convertButtonLabel(state: ConvertQueueState): string {
  if (state.running) return "Converting…";
  return state.checked.size > 0 ? `Convert (${convertTargets(state).length})` : "Convert all";
}

/** "3 files · 1 done · 1 failed · 1 pending", counts of 0 left out; "No files queued" for none. */
export function statusLine(rows: readonly ConvertRow[]): string {
  if (rows.length === 0) return "No files queued";
  const count = (status: RowStatus) => rows.filter((row) => row.status === status).length;
  const parts = [`${rows.length} ${rows.length === 1 ? "file" : "files"}`];
  for (const [status, word] of [["done", "done"], ["error", "failed"], ["pending", "pending"]] as const) {
    const n = count(status);
    if (n > 0) parts.push(`${n} ${word}`);
  }
  return parts.join(" · ");
}

/** A row's line under its name; an error row shows its details toggle instead. */
export function rowText(row: ConvertRow): string {
  const output = fileName(row.outputPath);
  switch (row.status) {
    case "pending":
      return `→ ${output} · ${INPUT_KINDS[row.format].engine}`;
    case "converting":
      return row.statusMessage ?? (row.format === "vobsub" ? "Starting…" : "Converting…");
    case "done":
      return row.subtitleCount === undefined ? `→ ${output}` : `→ ${output} · ${row.subtitleCount} ${row.subtitleCount === 1 ? "subtitle" : "subtitles"}`;
    case "error":
      return row.errorExpanded ? "Hide details" : "Show error details";
  }
}

/** "OCR · DirectML" or "OCR · CPU" for the engine's label. */
export function ocrBadge(label: string): string {
  return `OCR · ${label === "DirectML" ? "DirectML" : "CPU"}`;
}

/** The toolbar's list of kinds and engines. */
export const SUPPORTED_LINE = "SRT, WebVTT, ASS, SSA, MicroDVD (Built-in) · SUP, VobSub (Built-in OCR)";
