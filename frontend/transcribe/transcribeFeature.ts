// The Transcribe feature's page-wide pieces: the queue's runner and the progress listener,
// started once with the page, and the checked files of the Transcribe list.
import { transcribeMediaList } from "../media/mediaLists";
import { setTranscriptionRunner, transcriptionQueue } from "./transcriptionQueue";
import { createTranscriptionRunner, type QueuedTranscription } from "./transcriptionRunner";
import { transcribeProgress } from "./transcribeProgress";
import { FileSelection } from "./fileSelection";

export const transcribeSelection = new FileSelection(transcribeMediaList);

// The choices each file was queued with, for what its row shows while it runs.
const queuedChoices = new Map<string, QueuedTranscription>();

export function queuedTranscription(path: string): QueuedTranscription | undefined {
  return queuedChoices.get(path);
}

/** Queues the files with the same choices; keys already waiting or running are left as they are. */
export function enqueueTranscriptions(paths: readonly string[], choices: { language: string; model: string; vocabulary: string }): void {
  const snapshot = transcriptionQueue.getSnapshot();
  const jobs = paths
    .filter((path) => !snapshot.queued.includes(path) && !snapshot.running.includes(path))
    .map((path) => ({ key: path, ...choices }));
  for (const job of jobs) queuedChoices.set(job.key, job);
  transcriptionQueue.enqueue(jobs);
}

let started = false;

/** Starts the queue's runner and the progress listener; once. */
export function startTranscribeFeature(): void {
  if (started) return;
  started = true;
  const runner = createTranscriptionRunner();
  setTranscriptionRunner(runner);
  runner.watch(transcriptionQueue);
  void transcribeProgress.start();
}
