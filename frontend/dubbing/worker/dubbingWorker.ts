// The dubbing engine's commands: separating dialogue from the rest, speaking a line, its
// health, cancelling a request and unloading its models. Loaded on first use
// (`loadDubbingWorker`), so the page's entry does not carry it.
import { failureText, listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { commands } from "../../shell/commands";
import type { TtsSettings } from "../runOptions";

export interface SeparateRequest {
  requestId?: string;
  projectDir: string;
  inputWav: string;
  outDialogue: string;
  outBackground: string;
}

export interface GenerateLineRequest {
  requestId?: string;
  projectDir: string;
  engine: string;
  text: string;
  language: string;
  referenceWav: string;
  outWav: string;
  settings: TtsSettings;
}

export interface SeparateOutput {
  out_dialogue: string;
  out_background: string;
  duration_s: number;
  sample_rate: number;
  sha256_dialogue: string;
  sha256_background: string;
}

export interface GenerateLineOutput {
  out_wav: string;
  duration_s: number;
  sample_rate: number;
  sha256: string;
}

export interface WorkerInfo {
  worker: string;
  torch: string;
  device: string;
  engines: string[];
  ops: string[];
  cuda_memory_mb?: number;
}

export interface WorkerProgress {
  requestId: string;
  op: string;
  fraction: number | null;
  stage: string | null;
}

declare module "../../shell/commands" {
  interface CommandResults {
    dubbing_separate: SeparateOutput;
    dubbing_generate_line: GenerateLineOutput;
    dubbing_worker_health: WorkerInfo;
  }
}

export const DUBBING_CANCELLED = "Dubbing cancelled";
export const DUBBING_WORKER_PROGRESS_EVENT = "dubbing-worker-progress";

export const isDubbingCancelled = (error: unknown): boolean => failureText(error) === DUBBING_CANCELLED;

export const dubbingWorkerHealth = (): Promise<WorkerInfo> => commands.dubbing_worker_health();

export const generateDubbingLine = (request: GenerateLineRequest): Promise<GenerateLineOutput> => commands.dubbing_generate_line({ request });

export const separateDialogue = (request: SeparateRequest): Promise<SeparateOutput> => commands.dubbing_separate({ request });

/** Cancels the request, or every engine request without an id; true when one was cancelled. */
export const cancelDubbingWorker = (requestId?: string | null): Promise<boolean> => commands.dubbing_worker_cancel({ request_id: requestId ?? null });

export async function unloadDubbingWorker(): Promise<void> {
  await commands.dubbing_worker_unload();
}

export const onDubbingWorkerProgress = (handler: (payload: WorkerProgress) => void): Promise<Unlisten> => listenEvent(DUBBING_WORKER_PROGRESS_EVENT, handler);
