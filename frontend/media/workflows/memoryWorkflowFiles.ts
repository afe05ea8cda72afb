// A test tool: saved workflows kept in memory as file texts, read and written with the real
// workflow file format; exports go through the page's atomic write (the MockBridge's files).
import { writeTextAtomic } from "../../shell/atomicWrite";
import type { ActionRegistry } from "./actionRegistry";
import type { WorkflowRunHistory, WorkflowRunRecord } from "./runRecord";
import type { SavedWorkflowEntry, WorkflowFiles } from "./screenServices";
import { UNTITLED_WORKFLOW, type WorkflowDefinition } from "./types";
import { parseWorkflow, serializeWorkflow, type ParseResult } from "./workflowFile";
import { duplicateWorkflow, stripPaths } from "./workflowModel";

export class MemoryWorkflowFiles implements WorkflowFiles, WorkflowRunHistory {
  /** Workflow id to its file text. */
  readonly saved = new Map<string, string>();
  /** Paths chosen for import, with their text. */
  readonly importable = new Map<string, string>();
  readonly records: { workflowId: string; record: WorkflowRunRecord }[] = [];
  /** Makes the next save, save as or delete fail with this. */
  failNext: Error | null = null;
  private clock = Date.UTC(2026, 2, 1, 9, 0, 0);

  constructor(private readonly registry: ActionRegistry) {}

  private now(): Date {
    this.clock += 60_000;
    return new Date(this.clock);
  }

  private takeFailure(): void {
    const failure = this.failNext;
    this.failNext = null;
    if (failure) throw failure;
  }

  /** Puts a workflow on "disk" as it is. */
  put(definition: WorkflowDefinition): void {
    this.saved.set(definition.id, serializeWorkflow(definition));
  }

  definitionOf(id: string): WorkflowDefinition {
    const parsed = parseWorkflow(this.saved.get(id) ?? "", this.registry);
    if (!parsed.ok) throw new Error(parsed.error);
    return parsed.definition;
  }

  async list(): Promise<SavedWorkflowEntry[]> {
    const entries: SavedWorkflowEntry[] = [];
    for (const [id, text] of this.saved) {
      const parsed = parseWorkflow(text, this.registry);
      entries.push(
        parsed.ok
          ? { id, name: parsed.definition.name, updatedAt: parsed.definition.updatedAt, nodeCount: parsed.definition.nodes.length, fileName: `${id}.json` }
          : { id, name: `${id}.json`, updatedAt: "", nodeCount: 0, error: parsed.error, fileName: `${id}.json` },
      );
    }
    return entries.sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
  }

  async load(id: string): Promise<ParseResult> {
    const text = this.saved.get(id);
    if (text === undefined) return { ok: false, error: "The workflow could not be read: No such file or directory (os error 2)" };
    const parsed = parseWorkflow(text, this.registry);
    if (parsed.ok) parsed.definition.id = id;
    return parsed;
  }

  async save(definition: WorkflowDefinition): Promise<WorkflowDefinition> {
    this.takeFailure();
    const saved = { ...definition, name: definition.name.trim() || UNTITLED_WORKFLOW, updatedAt: this.now().toISOString() };
    this.put(saved);
    return saved;
  }

  async saveAs(definition: WorkflowDefinition, name: string): Promise<WorkflowDefinition> {
    return this.save(duplicateWorkflow(definition, name, this.now()));
  }

  async delete(id: string): Promise<void> {
    this.takeFailure();
    this.saved.delete(id);
  }

  async import(path: string): Promise<ParseResult> {
    const text = this.importable.get(path);
    if (text === undefined) return { ok: false, error: "The file could not be read: No such file or directory (os error 2)" };
    const parsed = parseWorkflow(text, this.registry);
    if (!parsed.ok) return parsed;
    return { ok: true, definition: duplicateWorkflow(parsed.definition, parsed.definition.name, this.now()), notes: parsed.notes };
  }

  async export(definition: WorkflowDefinition, path: string, options: { stripPaths?: boolean } = {}): Promise<void> {
    await writeTextAtomic(path, serializeWorkflow(options.stripPaths ? stripPaths(definition, this.registry) : definition));
  }

  async knownOutputs(): Promise<string[]> {
    return this.records.flatMap(({ record }) => record.outputs);
  }

  async recordRun(workflowId: string, record: WorkflowRunRecord): Promise<void> {
    this.records.push({ workflowId, record });
  }
}
