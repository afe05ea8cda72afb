// Test tools for workflow runs: fake actions whose work each test scripts per file, a fake host
// that records how many steps of each class ran at once, and a history kept in memory.
import { ActionRegistry } from "../model/actionRegistry";
import type {
  ActionDefinition,
  ExecuteContext,
  PathFacts,
  ResourceClass,
  ResourceLimits,
  StepOutputs,
  WorkflowHost,
} from "../model/actionTypes";
import type { StepServices } from "../host/hostTypes";
import type { PortValue, PortValueType } from "../model/portValues";
import type { WorkflowRunHistory, WorkflowRunRecord } from "./runRecord";
import type { WorkflowConnection, WorkflowDefinition, WorkflowNode } from "../model/types";
import { DEFAULT_SUBTITLE_LAYOUT } from "../../subtitles/subtitleLayout";

/** The steps' own operations, which the fake actions never ask for: each refuses until a test puts its own in. */
class UnscriptedStepServices implements StepServices {
  private refuse(operation: string): Promise<never> {
    return Promise.reject(new Error(`The fake host does not ${operation}.`));
  }
  listMedia: StepServices["listMedia"] = () => this.refuse("list media");
  listSubtitles: StepServices["listSubtitles"] = () => this.refuse("list subtitles");
  listConvertible: StepServices["listConvertible"] = () => this.refuse("list convertible files");
  inspectMedia: StepServices["inspectMedia"] = () => this.refuse("inspect media");
  placeFile: StepServices["placeFile"] = () => this.refuse("place files");
  readSubtitles: StepServices["readSubtitles"] = () => this.refuse("read subtitles");
  findSiblingVideo: StepServices["findSiblingVideo"] = () => this.refuse("find sibling videos");
  findSiblingSubtitles: StepServices["findSiblingSubtitles"] = () => this.refuse("find sibling subtitles");
  extractAudio: StepServices["extractAudio"] = () => this.refuse("extract audio");
  transcribe: StepServices["transcribe"] = () => this.refuse("transcribe");
  convertSubtitles: StepServices["convertSubtitles"] = () => this.refuse("convert subtitles");
  cleanUp: StepServices["cleanUp"] = () => this.refuse("clean up");
  translate: StepServices["translate"] = () => this.refuse("translate");
  aiCleanUp: StepServices["aiCleanUp"] = () => this.refuse("clean up with AI");
  extractSubtitleTrack: StepServices["extractSubtitleTrack"] = () => this.refuse("extract subtitle tracks");
  embedSubtitles: StepServices["embedSubtitles"] = () => this.refuse("embed subtitles");
  sync: StepServices["sync"] = () => this.refuse("sync");
  installedWhisperModels: StepServices["installedWhisperModels"] = () => [];
}

export class FakeHost extends UnscriptedStepServices implements WorkflowHost {
  /** Runs when the controller asks the host to bring its knowledge up to date. */
  onRefresh: () => void = () => undefined;
  limitsTable: ResourceLimits = { light: 8, media: 2, whisper: 1, network: 2, compute: 1 };
  /** Folder path to the files in it. */
  folders = new Map<string, string[]>();
  /** Paths that exist, with their size and time. */
  files = new Map<string, { size: number; modified: number }>();
  secretList: string[] = [];
  problems: string[] = [];
  created: string[] = [];
  removed: string[] = [];
  running = new Map<ResourceClass | "total", number>();
  peaks = new Map<ResourceClass | "total", number>();

  async refresh(): Promise<void> {
    this.onRefresh();
  }
  environmentProblems(): string[] {
    return [...this.problems];
  }
  limits(): ResourceLimits {
    return { ...this.limitsTable };
  }
  async pathInfo(path: string): Promise<PathFacts> {
    const file = this.files.get(path);
    if (!file) throw new Error(`No such file: ${path}`);
    return { exists: true, isFile: true, isDirectory: false, ...file };
  }
  async exists(path: string): Promise<boolean> {
    return this.files.has(path) || this.created.includes(path);
  }
  async createScratch(runId: string): Promise<string> {
    const path = `/tmp/workflow-${runId}`;
    this.created.push(path);
    return path;
  }
  async removeScratch(path: string): Promise<void> {
    this.removed.push(path);
    this.files.delete(path);
  }
  subtitleLayout() {
    return { ...DEFAULT_SUBTITLE_LAYOUT };
  }
  secrets(): string[] {
    return [...this.secretList];
  }

  /** Whether the run's scratch folder is there now. */
  scratchExists(path: string): boolean {
    return this.created.includes(path) && !this.removed.includes(path);
  }

  enter(resource: ResourceClass): void {
    for (const key of [resource, "total"] as const) {
      const now = (this.running.get(key) ?? 0) + 1;
      this.running.set(key, now);
      this.peaks.set(key, Math.max(this.peaks.get(key) ?? 0, now));
    }
  }
  leave(resource: ResourceClass): void {
    for (const key of [resource, "total"] as const) this.running.set(key, (this.running.get(key) ?? 1) - 1);
  }
}

/** A step's work for one file: given the context and the values it would produce by default. */
export type Behaviour = (context: ExecuteContext, produce: () => StepOutputs) => Promise<StepOutputs>;

export function valueOfType(type: PortValueType, path: string): PortValue {
  const name = path.split("/").pop() ?? path;
  switch (type) {
    case "media-file":
      return { type, path, name };
    case "subtitles":
      return { type, blocks: [], language: "en", origin: "transcription", sourcePath: path };
    case "subtitle-file":
      return { type, format: "srt", content: "", language: "en", cueCount: 0, sourcePath: path };
    case "output-file":
      return { type, path: path.replace(/\.[^./]+$/, ".srt"), kind: "subtitles", skipped: false, replaced: false };
    case "audio-asset":
      return { type, path: `${path}.wav`, sourcePath: path, trackIndex: 0, language: "", format: "wav", temporary: true };
    default:
      throw new Error(`No test value for ${type}`);
  }
}

/** The fake actions, the host and the scripts that say what each step does per file. */
export class RunKit {
  readonly host = new FakeHost();
  readonly registry = new ActionRegistry();
  /** Action id to its work; without one a step produces its outputs at once. */
  readonly behaviours = new Map<string, Behaviour>();
  /** "{action id}|{file label}" to how many times the step ran for that file. */
  readonly executions = new Map<string, number>();
  readonly parallelSeen: { action: string; parallel: number }[] = [];

  constructor() {
    this.registry.register(this.source());
    this.registry.register(this.step("test.transcribe", "Transcribe", "whisper", [["media", "media-file"]], [["subtitles", "Subtitles", "subtitles"]]));
    this.registry.register(this.step("test.translate", "Translate", "network", [["subtitles", "subtitles"]], [["subtitles", "Subtitles", "subtitles"]]));
    this.registry.register(
      this.step("test.merge", "Merge", "light", [["a", "subtitles"], ["b", "subtitles"]], [["subtitles", "Subtitles", "subtitles"]]),
    );
    this.registry.register(this.step("test.makeFile", "Create subtitle file", "light", [["subtitles", "subtitles"]], [["file", "Subtitle file", "subtitle-file"]]));
    this.registry.register(this.step("test.media", "Extract audio", "media", [["media", "media-file"]], [["audio", "Audio file", "audio-asset"]]));
    this.registry.register(this.step("test.compute", "Measure", "compute", [["audio", "audio-asset"]], [["audio", "Audio file", "audio-asset"]]));
    this.registry.register({
      ...this.step("test.export", "Export", "light", [["file", "subtitle-file"]], [["saved", "Saved file", "output-file"]]),
      category: "output",
    });
  }

  /** An input step: its `paths` setting lists files, and folders ending in "/". */
  private source(): ActionDefinition {
    const host = this.host;
    return {
      id: "test.input",
      version: 1,
      title: "Files",
      description: "",
      category: "input",
      icon: "video_file",
      inputs: [],
      outputs: [{ id: "media", label: "Video", type: "media-file" }],
      defaults: { paths: [] },
      fields: [],
      validate: () => [],
      resource: "light",
      expand: async (config) => {
        const items = [];
        const skipped = [];
        for (const entry of config.paths as string[]) {
          if (entry.startsWith("!")) {
            skipped.push({ path: entry.slice(1), reason: "It is not a video." });
            continue;
          }
          const viaFolder = entry.endsWith("/");
          for (const path of viaFolder ? (host.folders.get(entry) ?? []) : [entry]) {
            items.push({
              key: path,
              label: path.split("/").pop() as string,
              path,
              relativeDir: "",
              viaFolder,
              load: async (): Promise<StepOutputs> => ({ media: valueOfType("media-file", path) }),
            });
          }
        }
        return { items, skipped };
      },
    };
  }

  private step(
    id: string,
    title: string,
    resource: ResourceClass,
    inputs: [string, PortValueType][],
    outputs: [string, string, PortValueType][],
  ): ActionDefinition {
    return {
      id,
      version: 1,
      title,
      description: "",
      category: "subtitles",
      icon: "bolt",
      inputs: inputs.map(([portId, type]) => ({ id: portId, label: portId, accepts: [type], required: true })),
      outputs: outputs.map(([portId, label, type]) => ({ id: portId, label, type })),
      defaults: { setting: 1 },
      fields: [],
      validate: () => [],
      resource,
      describe: () => `${title} done`,
      execute: async (context) => {
        const key = `${id}|${context.job.label}`;
        this.executions.set(key, (this.executions.get(key) ?? 0) + 1);
        this.parallelSeen.push({ action: id, parallel: context.parallel });
        const produce = (): StepOutputs =>
          Object.fromEntries(outputs.map(([portId, , type]) => [portId, valueOfType(type, context.job.sourcePath)]));
        this.host.enter(resource);
        try {
          const behaviour = this.behaviours.get(id);
          return behaviour ? await behaviour(context, produce) : produce();
        } finally {
          this.host.leave(resource);
        }
      },
    };
  }

  ran(actionId: string, label: string): number {
    return this.executions.get(`${actionId}|${label}`) ?? 0;
  }
}

/** Work that waits until the test lets it go, and ends as aborted when the run is stopped. */
export class Gate {
  private waiting = new Map<string, { release: () => void; fail: (error: Error) => void }>();

  /** A behaviour holding every file until `release` (or `fail`) names it. */
  behaviour(): Behaviour {
    return (context, produce) =>
      new Promise<StepOutputs>((resolve, reject) => {
        const label = context.job.label;
        context.signal.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError")), { once: true });
        this.waiting.set(label, { release: () => resolve(produce()), fail: reject });
      });
  }

  held(): string[] {
    return [...this.waiting.keys()];
  }

  release(label: string): void {
    this.take(label).release();
  }

  fail(label: string, error: Error): void {
    this.take(label).fail(error);
  }

  private take(label: string) {
    const entry = this.waiting.get(label);
    if (!entry) throw new Error(`${label} is not waiting`);
    this.waiting.delete(label);
    return entry;
  }
}

export class MemoryHistory implements WorkflowRunHistory {
  records: { workflowId: string; record: WorkflowRunRecord }[] = [];
  known: string[] = [];
  failWith: Error | null = null;

  async knownOutputs(): Promise<string[]> {
    return [...this.known];
  }
  async recordRun(workflowId: string, record: WorkflowRunRecord): Promise<void> {
    if (this.failWith) throw this.failWith;
    this.records.push({ workflowId, record });
  }
}

export function testNode(id: string, type: string, config: Record<string, unknown> = {}, label?: string): WorkflowNode {
  return { id, type, version: 1, position: { x: 0, y: 0 }, config, ...(label ? { label } : {}) };
}

export function testLink(spec: string): WorkflowConnection {
  const [from, to] = spec.split("->");
  const [source, sourcePort] = from.split(".");
  const [target, targetPort] = to.split(".");
  return { id: spec, source, sourcePort, target, targetPort };
}

export function testWorkflow(nodes: WorkflowNode[], links: string[], onFileError: "continue" | "stop" = "continue"): WorkflowDefinition {
  return {
    schemaVersion: 1,
    id: "wf-run",
    name: "Test",
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    nodes,
    connections: links.map(testLink),
    execution: { onFileError },
  };
}

/** input → Transcribe → Create subtitle file → Export, over the given paths. */
export function subtitleWorkflow(paths: string[], onFileError: "continue" | "stop" = "continue"): WorkflowDefinition {
  return testWorkflow(
    [
      testNode("in", "test.input", { paths }),
      testNode("tr", "test.transcribe"),
      testNode("mk", "test.makeFile"),
      testNode("ex", "test.export"),
    ],
    ["in.media->tr.media", "tr.subtitles->mk.subtitles", "mk.file->ex.file"],
    onFileError,
  );
}

/** Lets queued promise callbacks and zero-delay timers run until the condition holds. */
export async function until(condition: () => boolean, what = "the condition"): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  throw new Error(`Gave up waiting for ${what}`);
}
