// Test tools for one step's run outside a workflow: the execute context with everything the step
// reports (log lines, progress, stop requests, scratch files) recorded, and small subtitle values.
import type { ActionDefinition, ExecuteContext, LogLevel, RunHooks, StepOutputs } from "../model/actionTypes";
import { FakeHost } from "../run/runnerTestKit";
import type { PortValue, SubtitleBlock, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { mergeWithDefaults } from "../model/workflowModel";

export interface StepRecord {
  logs: { message: string; level: LogLevel }[];
  progress: { fraction: number | undefined; message: string | undefined }[];
  stops: string[];
  temps: string[];
}

export interface StepCall {
  inputs?: Record<string, PortValue>;
  config?: WorkflowConfig;
  host?: FakeHost;
  signal?: AbortSignal;
  parallel?: number;
  nodeId?: string;
  sourcePath?: string;
  jobKey?: string;
  relativeDir?: string;
  /** The run's answers about inputs and claimed outputs; by default nothing is an input and every claim succeeds. */
  run?: Partial<Pick<RunHooks, "isInputPath" | "claimOutput" | "isOutputPath">>;
}

/** The context a step of the action gets for one file, with its settings merged with the defaults. */
export function stepContext(action: ActionDefinition, call: StepCall = {}): { context: ExecuteContext; record: StepRecord } {
  const record: StepRecord = { logs: [], progress: [], stops: [], temps: [] };
  const sourcePath = call.sourcePath ?? "/films/film.mkv";
  const context: ExecuteContext = {
    config: mergeWithDefaults(action, call.config ?? {}),
    inputs: call.inputs ?? {},
    job: { key: call.jobKey ?? `in|${sourcePath}`, number: 1, label: sourcePath.split("/").pop() ?? sourcePath, sourcePath, relativeDir: call.relativeDir ?? "" },
    nodeId: call.nodeId ?? "step",
    signal: call.signal ?? new AbortController().signal,
    scratchDir: "/tmp/workflow-run-1",
    parallel: call.parallel ?? 1,
    host: call.host ?? new FakeHost(),
    run: {
      isInputPath: () => false,
      claimOutput: () => true,
      isOutputPath: () => false,
      ...call.run,
      registerTemp: (path) => record.temps.push(path),
      requestStop: (message) => record.stops.push(message),
    },
    progress: (fraction, message) => record.progress.push({ fraction, message }),
    log: (message, level = "info") => record.logs.push({ message, level }),
  };
  return { context, record };
}

/** Runs the action's step once; answers its outputs with what it reported. */
export async function runStep(action: ActionDefinition, call: StepCall = {}): Promise<{ outputs: StepOutputs; record: StepRecord }> {
  const { context, record } = stepContext(action, call);
  if (!action.execute) throw new Error(`${action.id} is a source`);
  return { outputs: await action.execute(context), record };
}

let blockCount = 0;

/** A block with a fresh id; times in seconds. */
export function block(startTime: number, endTime: number, text: string): SubtitleBlock {
  blockCount += 1;
  return { id: `b${blockCount}`, index: blockCount, startTime, endTime, text };
}

/** Subtitles read from a file. */
export function subtitlesOf(blocks: SubtitleBlock[], extra: Partial<SubtitlesValue> = {}): SubtitlesValue {
  return { type: "subtitles", blocks, language: "en", origin: "file", sourcePath: "/films/film.en.srt", sourceFormat: "srt", ...extra };
}

/** The subtitles a step passed on. */
export function subtitlesOut(outputs: StepOutputs): SubtitlesValue {
  const value = outputs.subtitles;
  if (value?.type !== "subtitles") throw new Error("no subtitles output");
  return value;
}
