// The Transcribe feature's page-wide pieces, put in place once when the front end loads: the
// queue's runner, the progress listener, the checked files of the Transcribe list, and the
// list's entry point for files the operating system asks the program to open.
import { provideFeature } from "../shell/featureServices";
import { transcribeMediaList } from "../media/mediaLists";
import { scanIntoList } from "../media/mediaFileList";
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

let installed = false;

/** Puts the feature in place; once. */
export function installTranscribeFeature(): void {
  if (installed) return;
  installed = true;
  const runner = createTranscriptionRunner();
  setTranscriptionRunner(runner);
  runner.watch(transcriptionQueue);
  void transcribeProgress.start();
  provideFeature("transcribeList", { addPath: (path) => scanIntoList(transcribeMediaList, path) });
}
