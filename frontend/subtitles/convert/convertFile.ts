// One file of the Convert screen converted to its target. SubRip and WebVTT inputs are read and
// written by the page; every other kind goes through the back end's `convert_subtitle_file`,
// which writes SRT: straight to the output for an SRT target, else to a temporary file in the
// cache folder that the page converts on and then removes.
import { files, joinPath, paths } from "../../shell/bridge/pageServices";
import { writeTextAtomic } from "../../shell/atomicWrite";
import { getClock } from "../../shell/clock";
import { commands } from "../../shell/commands";
import type { ConvertResult } from "../../workflows/host/workflowHost";
import { convertSubtitleText } from "../cueDocument";
import type { ExportFormat } from "../subtitleExport";
import { readSubtitleText } from "../textEncoding";
import type { InputKind } from "./convertKinds";

export interface ConvertJob {
  inputPath: string;
  outputPath: string;
  format: InputKind;
  target: ExportFormat;
}

/** The outcome of one conversion: whether the output was written, its count, else the sentence. */
export interface ConvertOutcome {
  success: boolean;
  error: string | null;
  subtitleCount: number;
}

const outcomeOf = (result: ConvertResult | null | undefined): ConvertOutcome =>
  result?.success === true
    ? { success: true, error: null, subtitleCount: result.subtitle_count ?? 0 }
    : { success: false, error: result?.error || "The file could not be converted.", subtitleCount: 0 };

/** Converts the text file `source` (read as `displayPath`) to the target and writes the output. */
async function convertText(source: string, job: ConvertJob, displayPath: string): Promise<number> {
  const { text } = await readSubtitleText(source);
  const { content, count } = convertSubtitleText(text, source, job.target, displayPath);
  await writeTextAtomic(job.outputPath, content);
  return count;
}

const backEndConvert = async (inputPath: string, outputPath: string): Promise<ConvertOutcome> =>
  outcomeOf(await commands.convert_subtitle_file({ inputPath, outputPath }));

/** Back-end SRT in the cache folder, converted on by the page; the temporary file goes in every case. */
async function convertThroughSrt(job: ConvertJob): Promise<ConvertOutcome> {
  const cache = await paths.appCacheDir();
  await files.mkdir(cache, { recursive: true });
  const temporary = joinPath(cache, `convert_${getClock().now()}.srt`);
  try {
    const outcome = await backEndConvert(job.inputPath, temporary);
    if (!outcome.success) return outcome;
    await convertText(temporary, job, job.inputPath);
    return outcome;
  } finally {
    await files.remove(temporary).catch(() => undefined);
  }
}

/** Converts the job's input to its output; failures of the back end come back in the outcome, others throw. */
export async function convertFile(job: ConvertJob): Promise<ConvertOutcome> {
  if (job.format === "srt" || job.format === "vtt") {
    return { success: true, error: null, subtitleCount: await convertText(job.inputPath, job, job.inputPath) };
  }
  if (job.target === "srt") return backEndConvert(job.inputPath, job.outputPath);
  return convertThroughSrt(job);
}
