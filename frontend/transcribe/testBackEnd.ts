// A stand-in back end for the Transcribe tests: transcriptions that end when the test says
// so, a cancel that ends them the way the back end does, and a probe for any media path.
import { MockBridge, cancelledAnswer } from "../shell/bridge/mockBridge";
import { scanningPlaceholder, type VideoFile } from "../media/mediaKinds";

export interface PendingTranscription {
  args: Record<string, unknown>;
  resolve: (output: string) => void;
  reject: (reason: unknown) => void;
}

export function probedFile(path: string): VideoFile {
  const entry = scanningPlaceholder(path);
  return { ...entry, info: { ...entry.info, size: 2048, duration: 65, format: "mov,mp4" }, audio_streams: 1, status: "ready" };
}

export class TranscribeBackEnd {
  readonly bridge = new MockBridge();
  readonly pending = new Map<string, PendingTranscription>();

  constructor(whisperVariant = "cpu") {
    const whisper = { name: "whisper", installed: true, supported: true, version: "1.7.6", path: "/bin/whisper", variant: whisperVariant, update: null };
    const tool = (name: string) => ({ name, installed: true, supported: true, version: "7.1", path: `/bin/${name}`, variant: null, update: null });
    const status = { ffmpeg: tool("ffmpeg"), ffprobe: tool("ffprobe"), whisper };
    this.bridge
      .answer("check_all_dependencies_fast", status)
      .answer("check_all_dependencies_detailed", status)
      .answer("list_installed_models", ["base", "tiny"])
      .answer("scan_video_file", (args: Record<string, unknown>) => probedFile(String(args.file_path)))
      .answer(
        "transcribe_video",
        (args: Record<string, unknown>) =>
          new Promise((resolve, reject) => {
            const video = String(args.video_path);
            this.pending.set(video, {
              args,
              resolve: (output) => {
                this.pending.delete(video);
                resolve(output);
              },
              reject: (sentence) => {
                this.pending.delete(video);
                reject(sentence);
              },
            });
          }),
      )
      .answer("cancel_transcribe", (args: Record<string, unknown>) => {
        const job = this.pending.get(String(args.video_path));
        job?.reject(cancelledAnswer("Transcription cancelled"));
        return job !== undefined;
      });
  }

  /** The calls of `transcribe_video` so far, by video. */
  started(): string[] {
    return this.bridge.callsOf("transcribe_video").map((args) => String(args.video_path));
  }

  /** Ends a running transcription as the back end does: the completion event, then the answer. */
  finish(video: string, options: { output?: string; gpuFallback?: string } = {}): void {
    const job = this.pending.get(video);
    if (!job) throw new Error(`${video} is not running`);
    const output = options.output ?? video.replace(/\.[^.]+$/, ".srt");
    this.bridge.emit("transcribe-progress", {
      video,
      status: "completed",
      step: 2,
      total_steps: 2,
      percentage: 100,
      message: "Done",
      output,
      gpu_fallback: options.gpuFallback ?? null,
    });
    job.resolve(output);
  }
}
