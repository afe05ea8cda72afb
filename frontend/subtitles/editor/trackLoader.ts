// Reading one of a video's subtitles into blocks: a subtitle file is read as it is; a track
// inside the video is first written to a scratch file in the cache folder by the back end's
// extraction (listed in the task registry, so the quit dialog can stop it), then read, and
// the scratch file is removed however the load ends. Picture tracks have no text to read.
import { failureText, isCancellation } from "../../shell/bridge/bridge";
import { files, joinPath, paths } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { fileExtension, stripExtension } from "../../shell/kit/format";
import { cancelExtraction, extractSubtitle } from "../../media/mediaCommands";
import type { SubtitleSource } from "../../media/subtitleSources";
import { cancelledError } from "../ai/cancellation";
import type { SubtitleBlock } from "../subtitleBlock";
import { readSubtitleBlocks } from "../subtitleFile";
import type { ReadOptions } from "../subtitleParser";

export const IMAGE_TRACK_MESSAGE =
  "This track is image-based (PGS or VobSub), so it has no text to read. Extract it on the Extract screen and turn it into text on the Convert screen first.";

const PICTURE_EXTENSIONS: readonly string[] = ["sup", "sub", "idx"];

export interface LoadOptions extends ReadOptions {
  /** Stops an extraction that is under way; the load then rejects with the abort error. */
  signal?: AbortSignal;
}

/** The scratch files of one extraction: what was asked for, what was written, and a ".sub"'s ".idx". */
function scratchFiles(requested: string, written: string | null): string[] {
  const found = new Set([requested]);
  if (written !== null) {
    found.add(written);
    if (fileExtension(written) === "sub") found.add(`${stripExtension(written)}.idx`);
  }
  return [...found];
}

async function removeQuietly(path: string): Promise<void> {
  try {
    if (await files.exists(path)) await files.remove(path);
  } catch (error) {
    console.error("[trackLoader] Could not remove the extracted track:", path, failureText(error));
  }
}

async function extractAndRead(videoPath: string, trackIndex: number, options: LoadOptions): Promise<SubtitleBlock[]> {
  const { signal, ...read } = options;
  if (signal?.aborted) throw cancelledError();
  const folder = await paths.appCacheDir();
  await files.mkdir(folder, { recursive: true });
  const requested = joinPath(folder, `temp_extract_${getClock().now()}.srt`);
  const cancel = () => void cancelExtraction(videoPath, trackIndex);
  let written: string | null = null;
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    written = await extractSubtitle(videoPath, trackIndex, requested);
    if (PICTURE_EXTENSIONS.includes(fileExtension(written))) throw new Error(IMAGE_TRACK_MESSAGE);
    return await readSubtitleBlocks(written, read);
  } catch (error) {
    if (signal?.aborted || isCancellation(error)) throw cancelledError();
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
    for (const path of scratchFiles(requested, written)) await removeQuietly(path);
  }
}

/**
 * The blocks of a subtitle source of the video at `videoPath`: none when it holds no subtitles
 * (the caller words that). Rejects with the reading's or the extraction's failure, with the
 * picture-track sentence, or with the abort error when the signal stopped it.
 */
export function loadSubtitleSource(source: SubtitleSource, videoPath: string, options: LoadOptions = {}): Promise<SubtitleBlock[]> {
  if (source.type === "file") return readSubtitleBlocks(source.path, { formatting: options.formatting, keepLines: options.keepLines });
  return extractAndRead(videoPath, source.trackIndex, options);
}
