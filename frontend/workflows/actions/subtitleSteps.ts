// Clean up (the clean-up engine with the Clean Up tool's rules), Create subtitle file (the
// editor's writers, or an ASS source rewritten with the new blocks) and Synchronise (the sync
// service against the video).
import { fileName } from "../../shell/kit/format";
import { rewriteAssSource } from "../../subtitles/assSourceMap";
import type { CleanupOptions } from "../../subtitles/cleanupService";
import { wrapSubtitleText } from "../../subtitles/lineWrap";
import { exportSubtitles, type ExportFormat } from "../../subtitles/subtitleExport";
import type { SubtitleLayout } from "../../subtitles/subtitleLayout";
import { countWords, optionalInput, requiredInput, samePath } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import type { SyncOptions } from "../host/hostTypes";
import type { SubtitleBlock, SubtitleFileValue, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { isOn, numberSetting, textSetting } from "./configValues";

export async function runCleanup(context: ExecuteContext): Promise<StepOutputs> {
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  const options = context.config.options as CleanupOptions;
  const before = subtitles.blocks.length;
  const { blocks } = await context.host.cleanUp(subtitles.blocks, options);
  if (blocks.length === 0) throw new Error(`Clean up removed all ${countWords(before, "subtitle")}. Use a lighter preset.`);
  context.log(`${countWords(before, "subtitle")} → ${countWords(blocks.length, "subtitle")}.`);
  return { subtitles: { ...subtitles, blocks } };
}

const FILE_FORMATS: readonly ExportFormat[] = ["srt", "vtt", "ass", "txt"];

/** The format a Create subtitle file step writes: "same" is the source's format, SRT for subtitles no file gave. */
export function targetFormat(setting: string, subtitles: Pick<SubtitlesValue, "sourceFormat">): ExportFormat {
  if (setting === "same") return subtitles.sourceFormat ?? "srt";
  return FILE_FORMATS.includes(setting as ExportFormat) ? (setting as ExportFormat) : "srt";
}

const ALIGNMENT_CODE = /\\an[1-9]/g;

/** The text without "\anN" position codes (WebVTT cannot hold them); an override block left empty goes too. */
export function withoutPositionCodes(text: string): string {
  return text
    .replace(/\{[^}]*\}/g, (block) => {
      const kept = block.replace(ALIGNMENT_CODE, "");
      return kept === block || kept !== "{}" ? kept : "";
    })
    .trim();
}

/**
 * The file text of the blocks in the format. An ASS source keeps its styles, signs and the
 * events the blocks leave alone; where it cannot be rewritten (no ASS text, or blocks no longer
 * tied to its lines), and for the other formats, the editor's writer makes the file. Lines are
 * re-wrapped only when a layout is given.
 */
export function subtitleFileText(blocks: readonly SubtitleBlock[], format: ExportFormat, assSource: string | undefined, layout: SubtitleLayout | null): string {
  if (format === "ass" && assSource !== undefined) {
    const texts = layout === null ? blocks : blocks.map((block) => ({ ...block, text: wrapSubtitleText(block.text, layout) }));
    let rewritten: string | null = null;
    try {
      rewritten = rewriteAssSource(assSource, texts, { formatting: true, keepLines: true });
    } catch {
      rewritten = null;
    }
    if (rewritten !== null) return rewritten;
  }
  const written = format === "vtt" ? blocks.map((block) => ({ ...block, text: withoutPositionCodes(block.text) })) : blocks;
  return exportSubtitles(written, format, layout);
}

export async function runMakeFile(context: ExecuteContext): Promise<StepOutputs> {
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  if (subtitles.blocks.length === 0) throw new Error("There are no subtitles to write.");
  const format = targetFormat(textSetting(context.config, "format"), subtitles);
  const layout = isOn(context.config, "rewrap") ? context.host.subtitleLayout() : null;
  const file: SubtitleFileValue = {
    type: "subtitle-file",
    format,
    content: subtitleFileText(subtitles.blocks, format, subtitles.assSource, layout),
    language: subtitles.language,
    cueCount: subtitles.blocks.length,
    sourcePath: subtitles.sourcePath,
  };
  return { file };
}

/** The sync options as the service takes them; a switch a damaged file lacks is off. */
function syncOptions(config: WorkflowConfig): SyncOptions {
  const stored = config.options !== null && typeof config.options === "object" ? (config.options as WorkflowConfig) : {};
  return {
    noFixFramerate: isOn(stored, "noFixFramerate"),
    useGss: isOn(stored, "useGss"),
    useAuditok: isOn(stored, "useAuditok"),
    maxOffsetSeconds: numberSetting(stored, "maxOffsetSeconds"),
  };
}

export async function runSync(context: ExecuteContext): Promise<StepOutputs> {
  const { config, host } = context;
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  const media = optionalInput(context.inputs, "media", "media-file", "media-info");
  const selection = optionalInput(context.inputs, "track", "audio-selection");
  const name = fileName(subtitles.sourcePath);

  let video = media?.path ?? null;
  if (video === null && textSetting(config, "withoutVideo") === "sibling") video = await host.findSiblingVideo(subtitles.sourcePath);
  if (video === null) {
    throw new Error(`There is no video to synchronise ${name} against. Connect the video, or put one with the same name in the same folder.`);
  }
  if (selection !== null && !samePath(selection.mediaPath, video)) {
    throw new Error("The audio track was chosen for a different video than the one to synchronise against.");
  }

  context.progress(undefined, "Starting…");
  const blocks = await host.sync(
    subtitles.blocks,
    { kind: "media", path: video, audioStream: selection?.trackIndex ?? 0 },
    syncOptions(config),
    name,
    context.signal,
    context.progress,
  );
  return { subtitles: { ...subtitles, blocks } };
}
