// The user's workflows and the history of their runs, as files in the application-data folder:
// "workflows/{id}.json" holds one workflow, "workflow_history/{id}.json" the last 20 records of
// its runs, newest first. Reading never throws: a file that cannot be used becomes a sentence.
// Listing, saving, deleting, the known outputs and recording a run go through one queue, one
// at a time, and every file is written whole (a ".tmp" file renamed into place).
import { failureText } from "../../shell/bridge/bridge";
import { files, paths } from "../../shell/bridge/pageServices";
import { createSerialQueue, writeJsonAtomic, writeTextAtomic } from "../../shell/atomicWrite";
import type { ActionRegistry } from "./actionRegistry";
import { MAX_RECORDED_FAILURES, MAX_RECORDED_OUTPUTS, type WorkflowRunHistory, type WorkflowRunRecord } from "../run/runRecord";
import { isWorkflowId, parseWorkflow, serializeWorkflow, type ParseResult } from "./workflowFile";
import { duplicateWorkflow, stripPaths } from "./workflowModel";
import { UNTITLED_WORKFLOW, type WorkflowDefinition } from "./types";

export const WORKFLOWS_FOLDER = "workflows";
export const HISTORY_FOLDER = "workflow_history";
export const MAX_HISTORY_RECORDS = 20;

const JSON_EXTENSION = ".json";

/** One entry of the Open dialog. */
export interface WorkflowSummary {
  /** The file name without ".json". */
  id: string;
  name: string;
  updatedAt: string;
  nodeCount: number;
  fileName: string;
  /** Why the file cannot be opened. */
  error?: string;
}

export interface WorkflowStoreOptions {
  registry: ActionRegistry;
  /** The time stamped on saved workflows. */
  now?: () => Date;
}

interface Folders {
  workflows: string;
  history: string;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The records of a history file's text; anything unreadable counts as no record. */
function historyRecords(text: string): WorkflowRunRecord[] {
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed.filter(isObject) as unknown as WorkflowRunRecord[]) : [];
  } catch {
    return [];
  }
}

export class WorkflowStore implements WorkflowRunHistory {
  private readonly registry: ActionRegistry;
  private readonly now: () => Date;
  private readonly queue = createSerialQueue();
  private folders: Promise<Folders> | null = null;

  constructor(options: WorkflowStoreOptions) {
    this.registry = options.registry;
    this.now = options.now ?? (() => new Date());
  }

  /** The two folders, made with their parents on first use. */
  private ensureFolders(): Promise<Folders> {
    this.folders ??= (async () => {
      const appData = await paths.appDataDir();
      const made = { workflows: paths.join(appData, WORKFLOWS_FOLDER), history: paths.join(appData, HISTORY_FOLDER) };
      await files.mkdir(made.workflows, { recursive: true });
      await files.mkdir(made.history, { recursive: true });
      return made;
    })();
    // A failure is not remembered: the next call tries again.
    this.folders.catch(() => {
      this.folders = null;
    });
    return this.folders;
  }

  private async workflowFile(id: string): Promise<string> {
    return paths.join((await this.ensureFolders()).workflows, `${id}${JSON_EXTENSION}`);
  }

  private async historyFile(id: string): Promise<string> {
    return paths.join((await this.ensureFolders()).history, `${id}${JSON_EXTENSION}`);
  }

  /** Every ".json" file of the workflows folder, newest first; unreadable ones last. */
  list(): Promise<WorkflowSummary[]> {
    return this.queue(async () => {
      let folder: string;
      let names: string[];
      try {
        folder = (await this.ensureFolders()).workflows;
        names = (await files.readDir(folder)).filter((entry) => entry.isFile && entry.name.endsWith(JSON_EXTENSION)).map((entry) => entry.name);
      } catch {
        return [];
      }
      const summaries: WorkflowSummary[] = [];
      for (const fileName of names) summaries.push(await this.summaryOf(paths.join(folder, fileName), fileName));
      return summaries.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
    });
  }

  private async summaryOf(path: string, fileName: string): Promise<WorkflowSummary> {
    const id = fileName.slice(0, -JSON_EXTENSION.length);
    const unreadable = (error: string): WorkflowSummary => ({ id, name: fileName, updatedAt: "", nodeCount: 0, error, fileName });
    let text: string;
    try {
      text = await files.readText(path);
    } catch (error) {
      return unreadable(`The file could not be read: ${failureText(error)}`);
    }
    const parsed = parseWorkflow(text, this.registry, this.now());
    if (!parsed.ok) return unreadable(parsed.error);
    const { definition } = parsed;
    return { id, name: definition.name, updatedAt: definition.updatedAt, nodeCount: definition.nodes.length, fileName };
  }

  /** The saved workflow; it takes the file's name as its id when that name has the id form. */
  async load(id: string): Promise<ParseResult> {
    let text: string;
    try {
      text = await files.readText(await this.workflowFile(id));
    } catch (error) {
      return { ok: false, error: `The workflow could not be read: ${failureText(error)}` };
    }
    const parsed = parseWorkflow(text, this.registry, this.now());
    if (parsed.ok && isWorkflowId(id)) parsed.definition.id = id;
    return parsed;
  }

  /** Writes the workflow under its id, with its name trimmed and the time of saving. */
  save(definition: WorkflowDefinition): Promise<WorkflowDefinition> {
    return this.queue(() => this.write(definition));
  }

  private async write(definition: WorkflowDefinition): Promise<WorkflowDefinition> {
    const name = definition.name.trim() === "" ? UNTITLED_WORKFLOW : definition.name.trim();
    const saved: WorkflowDefinition = { ...definition, name, updatedAt: this.now().toISOString() };
    await writeTextAtomic(await this.workflowFile(saved.id), serializeWorkflow(saved));
    return saved;
  }

  /** Saves a copy under a new id and the given name. */
  saveAs(definition: WorkflowDefinition, name: string): Promise<WorkflowDefinition> {
    return this.save(duplicateWorkflow(definition, name, this.now()));
  }

  /**
   * Removes the workflow and its history. A workflow file that is gone already is no failure;
   * one that stays is. The history goes if it can. Files the runs saved are not touched.
   */
  delete(id: string): Promise<void> {
    return this.queue(async () => {
      const workflow = await this.workflowFile(id);
      try {
        await files.remove(workflow);
      } catch (error) {
        if (await files.exists(workflow).catch(() => true)) throw error;
      }
      await files.remove(await this.historyFile(id)).catch(() => undefined);
    });
  }

  /** A workflow from a file the user chose, as a new workflow (new id), never replacing one. */
  async import(path: string): Promise<ParseResult> {
    let text: string;
    try {
      text = await files.readText(path);
    } catch (error) {
      return { ok: false, error: `The file could not be read: ${failureText(error)}` };
    }
    const parsed = parseWorkflow(text, this.registry, this.now());
    if (!parsed.ok) return parsed;
    return { ok: true, definition: duplicateWorkflow(parsed.definition, parsed.definition.name, this.now()), notes: parsed.notes };
  }

  /** Writes the workflow to a file the user chose; for sharing, without its folders and files. */
  async export(definition: WorkflowDefinition, path: string, options: { stripPaths?: boolean } = {}): Promise<void> {
    const written = options.stripPaths ? stripPaths(definition, this.registry) : definition;
    await writeTextAtomic(path, serializeWorkflow(written));
  }

  /** Every path any recorded run saved; history files that cannot be read are passed over. */
  knownOutputs(): Promise<string[]> {
    return this.queue(async () => {
      const known = new Set<string>();
      let folder: string;
      let names: string[];
      try {
        folder = (await this.ensureFolders()).history;
        names = (await files.readDir(folder)).filter((entry) => entry.isFile && entry.name.endsWith(JSON_EXTENSION)).map((entry) => entry.name);
      } catch {
        return [];
      }
      for (const name of names) {
        const text = await files.readText(paths.join(folder, name)).catch(() => "");
        for (const record of historyRecords(text)) {
          if (!Array.isArray(record.outputs)) continue;
          for (const output of record.outputs) if (typeof output === "string") known.add(output);
        }
      }
      return [...known];
    });
  }

  /** Puts the record first in the workflow's history and keeps the newest 20. */
  recordRun(workflowId: string, record: WorkflowRunRecord): Promise<void> {
    return this.queue(async () => {
      const path = await this.historyFile(workflowId);
      const earlier = historyRecords(await files.readText(path).catch(() => ""));
      const kept: WorkflowRunRecord = {
        ...record,
        outputs: record.outputs.slice(0, MAX_RECORDED_OUTPUTS),
        failures: record.failures.slice(0, MAX_RECORDED_FAILURES),
      };
      await writeJsonAtomic(path, [kept, ...earlier].slice(0, MAX_HISTORY_RECORDS));
    });
  }
}
