// The run of Embed in video: the connected subtitle files (written to scratch files) and, when
// asked, the subtitle files beside the video, added as tracks of a new copy of the video.
import { dirName } from "../../shell/bridge/pageServices";
import { fileExtension } from "../../shell/kit/format";
import { toIso6391 } from "../../shell/languages";
import { assStylingWarning, canHoldSubtitles, subtitleFileEntry, type SubtitleFileEntry } from "../../media/embedHelpers";
import { countWords, fileNameOf, jobScratchFile, optionalInput, requiredInput, samePath } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import { NothingToDo } from "../model/errors";
import { isOn } from "./configValues";

/** The subtitle formats a video can take as tracks. */
const EMBEDDABLE = ["srt", "ass", "ssa", "vtt"];

/** The connected files, `file` then `extra`, each written to a scratch file of the job. */
async function connectedFiles(context: ExecuteContext): Promise<SubtitleFileEntry[]> {
  const entries: SubtitleFileEntry[] = [];
  for (const [slot, port] of ["file", "extra"].entries()) {
    const value = optionalInput(context.inputs, port, "subtitle-file");
    if (value === null) continue;
    if (!EMBEDDABLE.includes(value.format)) {
      throw new Error(`${value.format.toUpperCase()} cannot be embedded; create the subtitle file as SRT, ASS or WebVTT.`);
    }
    const path = jobScratchFile(context, `.embed${slot}.${value.format}`);
    const outcome = await context.host.placeFile({ content: value.content, source: null, destination: path, replace: true });
    if (outcome.status !== "placed") throw new Error("The subtitles could not be prepared for embedding.");
    entries.push({ path, language: toIso6391(value.language) });
  }
  return entries;
}

/** The subtitle files named after the video in its folder, leaving out what this run saved. */
async function sidecarFiles(context: ExecuteContext, videoPath: string, videoName: string): Promise<SubtitleFileEntry[]> {
  const found = (await context.host.findSiblingSubtitles(videoPath)).filter((path) => !context.run.isOutputPath(path));
  if (found.length > 0) context.log(`${videoName}: ${countWords(found.length, "subtitle file")} beside it.`);
  return found.filter((path) => EMBEDDABLE.includes(fileExtension(path))).map(subtitleFileEntry);
}

export async function runEmbed(context: ExecuteContext): Promise<StepOutputs> {
  const video = requiredInput(context.inputs, "media", "media-file", "media-info");
  const sidecars = isOn(context.config, "sidecars");
  const subtitles = await connectedFiles(context);
  const connected = subtitles.length;
  if (sidecars) subtitles.push(...(await sidecarFiles(context, video.path, video.name)));
  if (subtitles.length === 0) {
    if (sidecars && connected === 0) throw new NothingToDo(`There are no subtitle files beside ${video.name}; nothing to embed.`);
    throw new Error('Nothing to embed: connect a subtitle file, or turn on "Also add the subtitle files beside the video".');
  }

  for (const entry of subtitles) {
    const warning = assStylingWarning(video.path, entry.path);
    if (warning !== null) context.log(`${video.name}: ${warning}`, "warn");
  }
  const holds = canHoldSubtitles(video.path);
  if (!holds) context.log(`${video.name}: this container cannot hold subtitles, so the copy is an MKV.`, "warn");

  context.progress(undefined, subtitles.length === 1 ? "Adding the subtitle track…" : `Adding ${subtitles.length} subtitle tracks…`);
  const options = { output: "new_file" as const, makeDefault: isOn(context.config, "makeDefault"), removeExisting: isOn(context.config, "removeExisting") };
  const path = await context.host.embedSubtitles(video.path, subtitles, options, context.signal);
  if (samePath(path, video.path) || context.run.isInputPath(path)) {
    throw new Error(`Embedding would have replaced ${fileNameOf(path)}, which this workflow is reading.`);
  }
  context.log(`${video.name} → ${fileNameOf(path)}${holds ? "" : " (MKV copy)"} in ${dirName(path) || "its folder"}.`);
  return { saved: { type: "output-file", path, kind: "video", skipped: false, replaced: false } };
}
