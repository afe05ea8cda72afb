// The stages of a dubbing run, the options it starts with and the state it publishes.
import { IDLE_PROGRESS, type HostProgress } from "../hostRequests";
import type { DubbingProject } from "../project";
import type { DubbingMixSettings, DubExportOptions, TtsOptions } from "../runOptions";

export const DUBBING_STAGES = ["media", "dialogue", "separate", "speakers", "references", "translate", "generate", "mix", "export"] as const;

export type DubbingStage = (typeof DUBBING_STAGES)[number];

export const STAGE_LABELS: Readonly<Record<DubbingStage, string>> = {
  media: "Preparing the audio",
  dialogue: "Reading the dialogue",
  separate: "Separating dialogue from music and effects",
  speakers: "Finding who speaks",
  references: "Choosing voice samples",
  translate: "Translating for speaking",
  generate: "Speaking the lines",
  mix: "Mixing the dub into the soundtrack",
  export: "Saving the dubbed video",
};

export interface RunOptions {
  tts: TtsOptions;
  mix: DubbingMixSettings;
  export?: DubExportOptions;
  /** Speak only these lines (and neither mix nor save). */
  onlySegments?: string[];
}

/** Every stage; without mix and export for chosen lines; without export unless asked for. */
export function stagesFor(options: RunOptions): DubbingStage[] {
  if (options.onlySegments) return DUBBING_STAGES.filter((stage) => stage !== "mix" && stage !== "export");
  return DUBBING_STAGES.filter((stage) => stage !== "export" || options.export !== undefined);
}

export type RunStatus = "running" | "stopping" | "finished" | "stopped" | "failed";
export type StageStatus = "pending" | "running" | "done";

export interface StageState {
  stage: DubbingStage;
  status: StageStatus;
}

/** The speaking stage's count of lines. */
export interface LineProgress {
  done: number;
  failed: number;
  total: number;
  currentSegmentId: string | null;
}

export interface DubbingRun {
  projectId: string;
  status: RunStatus;
  stages: StageState[];
  stage: DubbingStage | null;
  progress: HostProgress;
  lines: LineProgress | null;
  warnings: string[];
  error: string | null;
  exportedPath: string | null;
  project: DubbingProject | null;
}

/** A run that has just started: every stage pending, nothing loaded yet. */
export function firstRunState(projectId: string, stages: readonly DubbingStage[]): DubbingRun {
  return {
    projectId,
    status: "running",
    stages: stages.map((stage) => ({ stage, status: "pending" })),
    stage: null,
    progress: IDLE_PROGRESS,
    lines: null,
    warnings: [],
    error: null,
    exportedPath: null,
    project: null,
  };
}
