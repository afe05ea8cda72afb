// A stand-in back end for the Extract and Embed tests: extractions and embeddings that end
// when a test says so, cancels that end them the way the back end does, probes answered from
// the records a test gives, and the core tools installed.
import { MockBridge, cancelledAnswer } from "../shell/bridge/mockBridge";
import { scanningPlaceholder, type SubtitleTrack, type VideoFile } from "../media/mediaKinds";

interface Held {
  args: Record<string, unknown>;
  resolve: (output: string) => void;
  reject: (reason: unknown) => void;
}

export function probedVideo(path: string, tracks: Partial<SubtitleTrack>[] = []): VideoFile {
  const entry = scanningPlaceholder(path);
  return {
    ...entry,
    info: { ...entry.info, size: 3 * 1024 * 1024, duration: 125, format: "matroska,webm" },
    video_streams: 1,
    audio_streams: 1,
    subtitle_tracks: tracks.map((track) => ({ index: 0, codec: "subrip", language: "und", title: null, is_embedded: true, ...track })),
    status: "ready",
  };
}

export class MediaJobsBackEnd {
  readonly bridge = new MockBridge();
  /** Running extractions by "{video}:{track}", embeddings by video. */
  readonly extractions = new Map<string, Held>();
  readonly embeddings = new Map<string, Held>();
  readonly probes = new Map<string, VideoFile>();
  /** What the dependency checks answer: FFmpeg, FFprobe and mkvextract installed. */
  readonly toolStatus = Object.fromEntries(
    ["ffmpeg", "ffprobe", "mkvextract"].map((name) => [name, { name, installed: true, supported: true, version: "7.1", path: `/usr/bin/${name}`, variant: null, update: null }]),
  );

  constructor() {
    const status = this.toolStatus;
    this.bridge
      .answer("check_all_dependencies_fast", status)
      .answer("check_all_dependencies_detailed", status)
      .answer("list_installed_models", [])
      .answer("scan_video_file", (args: Record<string, unknown>) => {
        const probe = this.probes.get(String(args.file_path));
        if (!probe) throw `No such file: ${String(args.file_path)}`;
        return probe;
      })
      .answer("extract_subtitle", (args: Record<string, unknown>) => this.hold(this.extractions, `${String(args.video_path)}:${String(args.track_index)}`, args))
      .answer("cancel_extract", (args: Record<string, unknown>) =>
        this.cancel(this.extractions, `${String(args.video_path)}:${String(args.track_index)}`, "Extraction cancelled"),
      )
      .answer("embed_subtitles", (args: Record<string, unknown>) => this.hold(this.embeddings, String(args.video_path), args))
      .answer("cancel_embed", (args: Record<string, unknown>) => this.cancel(this.embeddings, String(args.video_path), "Embedding cancelled"));
  }

  /** The output paths asked of `extract_subtitle`, in order. */
  extractOutputs(): string[] {
    return this.bridge.callsOf("extract_subtitle").map((args) => String(args.output_path));
  }

  /** Ends a running extraction as the back end does: the completion event, then the answer. */
  finishExtraction(key: string, written?: string): void {
    const job = this.running(this.extractions, key);
    const output = written ?? String(job.args.output_path);
    const isImageBased = /\.(sup|sub)$/i.test(output);
    this.bridge.emit("extract-progress", {
      video: job.args.video_path,
      track: job.args.track_index,
      status: "completed",
      percentage: 100,
      output,
      is_image_based: isImageBased,
      message: isImageBased ? "Extracted as an image-based subtitle. Convert it to text on the Convert screen." : "Extracted successfully",
    });
    job.resolve(output);
  }

  /** Ends a running extraction with the error event and the failure sentence. */
  failExtraction(key: string, sentence: string): void {
    const job = this.running(this.extractions, key);
    this.bridge.emit("extract-progress", { video: job.args.video_path, track: job.args.track_index, status: "error", error: sentence });
    job.reject(sentence);
  }

  finishEmbedding(video: string, output: string): void {
    const job = this.running(this.embeddings, video);
    this.bridge.emit("embed-progress", { video, status: "completed", percentage: 100, message: `Saved as ${output}` });
    job.resolve(output);
  }

  failEmbedding(video: string, sentence: string): void {
    const job = this.running(this.embeddings, video);
    this.bridge.emit("embed-progress", { video, status: "error", percentage: 0, message: sentence });
    job.reject(sentence);
  }

  private running(map: Map<string, Held>, key: string): Held {
    const job = map.get(key);
    if (!job) throw new Error(`${key} is not running`);
    return job;
  }

  private hold(map: Map<string, Held>, key: string, args: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      map.set(key, {
        args,
        resolve: (output) => {
          map.delete(key);
          resolve(output);
        },
        reject: (sentence) => {
          map.delete(key);
          reject(sentence);
        },
      });
    });
  }

  private cancel(map: Map<string, Held>, key: string, sentence: string): boolean {
    const job = map.get(key);
    job?.reject(cancelledAnswer(sentence));
    return job !== undefined;
  }
}
