// The work of one queued transcription: mark it starting, call the back end through the
// registered wrapper, and tell the user once per batch when Whisper fell back to the CPU.
import type { JobQueue, JobRunner } from "../shell/jobQueue";
import { showMessage } from "../shell/kit/dialogs";
import { cancelTranscription, transcribeVideo, whisperUsesGpu, type TranscribeRequest } from "../media/mediaCommands";
import type { TranscriptionJob } from "./transcriptionQueue";
import { transcribeProgress, type TranscribeProgressStore } from "./transcribeProgress";

/** A queued file with the choices it was queued with. */
export interface QueuedTranscription extends TranscriptionJob {
  language: string;
  model: string;
  vocabulary: string;
}

export const GPU_FALLBACK_TITLE = "GPU not used";

export function gpuFallbackText(failureLine: string): string {
  return `Whisper ran on the CPU because GPU acceleration failed to start:\n\n${failureLine}\n\nThe other videos in this run will most likely do the same.`;
}

export interface RunnerServices {
  progress: TranscribeProgressStore;
  transcribe: (request: TranscribeRequest) => Promise<string>;
  cancel: (video: string) => Promise<boolean>;
  usesGpu: () => Promise<boolean>;
  warn: (title: string, text: string) => Promise<void>;
}

const defaultServices: RunnerServices = {
  progress: transcribeProgress,
  transcribe: transcribeVideo,
  cancel: cancelTranscription,
  usesGpu: whisperUsesGpu,
  warn: (title, text) => showMessage(title, text, "warning"),
};

export interface TranscriptionRunner extends JobRunner<TranscriptionJob, string> {
  /** Follows the queue so the GPU notice can show again in the next batch; returns the unsubscribe. */
  watch(queue: JobQueue<TranscriptionJob, string>): () => void;
}

export function createTranscriptionRunner(overrides: Partial<RunnerServices> = {}): TranscriptionRunner {
  const services = { ...defaultServices, ...overrides };
  let fallbackShown = false;

  const reportFallback = (key: string) => {
    const line = services.progress.get(key)?.gpuFallback;
    if (!line || fallbackShown) return;
    fallbackShown = true;
    void services.warn(GPU_FALLBACK_TITLE, gpuFallbackText(line));
  };

  return {
    async run(job, parallelism, signal) {
      const queued = job as QueuedTranscription;
      services.progress.markStarting(queued.key);
      try {
        return await services.transcribe({
          video: queued.key,
          language: queued.language,
          model: queued.model,
          useGpu: await services.usesGpu(),
          initialPrompt: queued.vocabulary,
          parallelJobs: parallelism,
          signal,
        });
      } finally {
        reportFallback(queued.key);
      }
    },
    cancel: (job) => services.cancel(job.key),
    forgetProgress: (job) => services.progress.clear(job.key),
    watch(queue) {
      return queue.subscribe(() => {
        if (!queue.getSnapshot().batch?.active) fallbackShown = false;
      });
    },
  };
}
