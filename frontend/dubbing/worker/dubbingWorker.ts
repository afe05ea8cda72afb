// The dubbing engine's commands: separating dialogue from the rest, speaking a line, its
// health, cancelling a request and unloading its models. Loaded on first use
// (`loadDubbingWorker`), so the page's entry does not carry it.
import { listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { commands } from "../../shell/commands";
import type { GenerateLineOutput, GenerateLineRequest, SeparateOutput, SeparateRequest, WorkerInfo } from "../../shell/wireTypes.generated";

export type { GenerateLineOutput, GenerateLineRequest, SeparateOutput, SeparateRequest, WorkerInfo };

export interface WorkerProgress {
  requestId: string;
  op: string;
  fraction: number | null;
  stage: string | null;
}

export const DUBBING_WORKER_PROGRESS_EVENT = "dubbing-worker-progress";

export const dubbingWorkerHealth = (): Promise<WorkerInfo> => commands.dubbing_worker_health();

export const generateDubbingLine = (request: GenerateLineRequest): Promise<GenerateLineOutput> => commands.dubbing_generate_line({ request });

export const separateDialogue = (request: SeparateRequest): Promise<SeparateOutput> => commands.dubbing_separate({ request });

/** Cancels the request, or every engine request without an id; true when one was cancelled. */
export const cancelDubbingWorker = (requestId?: string | null): Promise<boolean> => commands.dubbing_worker_cancel({ request_id: requestId ?? null });

export async function unloadDubbingWorker(): Promise<void> {
  await commands.dubbing_worker_unload();
}

export const onDubbingWorkerProgress = (handler: (payload: WorkerProgress) => void): Promise<Unlisten> => listenEvent(DUBBING_WORKER_PROGRESS_EVENT, handler);
