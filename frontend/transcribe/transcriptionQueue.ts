// The queue of file transcriptions. Its limit follows the settings: one at a time while the
// default model runs on Whisper's GPU build (each video would need its own copy of the model
// in video memory), else the stored number of videos transcribed at once. The work of a job
// is the Transcribe screen's: it puts its runner in place with `setTranscriptionRunner`.
import { dependencyStore } from "../dependencies/store";
import { engineForModel } from "../dependencies/catalogues";
import { getParallelTranscriptions, getTranscriptionModel, isGpuWhisperVariant } from "../shell/settings/generalSettings";
import { JobQueue, type Job, type JobRunner } from "../shell/jobQueue";

export interface TranscriptionJob extends Job {
  /** The media file; also the job's key. */
  key: string;
}

/** How many transcriptions may run at once. */
export function transcriptionLimit(defaultModel: string, whisperVariant: string | null | undefined, storedCount: number): number {
  return engineForModel(defaultModel).id === "whisper" && isGpuWhisperVariant(whisperVariant) ? 1 : storedCount;
}

export function currentTranscriptionLimit(): number {
  return transcriptionLimit(getTranscriptionModel(), dependencyStore.getDependency("whisper")?.variant, getParallelTranscriptions());
}

export const TRANSCRIPTION_UNAVAILABLE = "Transcription is not available in this window yet.";

let runner: JobRunner<TranscriptionJob, string> | null = null;

/** Puts the Transcribe screen's runner in place. */
export function setTranscriptionRunner(next: JobRunner<TranscriptionJob, string> | null): void {
  runner = next;
}

const delegate: JobRunner<TranscriptionJob, string> = {
  run: (job, parallelism, signal) => (runner ? runner.run(job, parallelism, signal) : Promise.reject(new Error(TRANSCRIPTION_UNAVAILABLE))),
  cancel: (job) => runner?.cancel(job),
  forgetProgress: (job) => runner?.forgetProgress(job),
};

export const transcriptionQueue = new JobQueue<TranscriptionJob, string>(delegate, currentTranscriptionLimit);
