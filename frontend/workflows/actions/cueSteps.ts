// The timing and style steps: the one-file tools' cue operations over a file's subtitles. The
// blocks are seen as numbered cues; a block the operation left alone is passed on as it was.
import type { Cue } from "../../subtitles/cueDocument";
import { normaliseRange, recolourCues, repositionCues, shiftCues, type ScreenPosition } from "../../subtitles/tools/cueOperations";
import { countWords, requiredInput } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import type { SubtitleBlock, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { numberSetting, textSetting } from "./configValues";

/** Each block as a numbered cue, from 1. */
export function cuesOfBlocks(blocks: readonly SubtitleBlock[]): Cue[] {
  return blocks.map((block, i) => ({
    number: i + 1,
    startTime: block.startTime,
    endTime: block.endTime,
    text: block.text,
    settings: "",
    restylable: true,
  }));
}

/** The blocks after the cue operation: unchanged ones as they were, the others with the cue's times and text. */
export function blocksOfCues(blocks: readonly SubtitleBlock[], cues: readonly Cue[]): SubtitleBlock[] {
  return blocks.map((block, i) => {
    const cue = cues[i];
    if (cue.startTime === block.startTime && cue.endTime === block.endTime && cue.text === block.text) return block;
    return { ...block, startTime: cue.startTime, endTime: cue.endTime, text: cue.text };
  });
}

/** The step's subtitles passed on with the blocks the operation made of them. */
function throughCues(context: ExecuteContext, operation: (cues: Cue[], subtitles: SubtitlesValue) => Cue[]): StepOutputs {
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  const cues = operation(cuesOfBlocks(subtitles.blocks), subtitles);
  return { subtitles: { ...subtitles, blocks: blocksOfCues(subtitles.blocks, cues) } };
}

export async function runShift(context: ExecuteContext): Promise<StepOutputs> {
  const seconds = numberSetting(context.config, "seconds");
  return throughCues(context, (cues) => shiftCues(cues, [{ range: { first: 1, last: cues.length }, seconds }]));
}

/** The range as the settings hold it, for the sentence that names it. */
const settingText = (config: WorkflowConfig, key: string) => String(config[key]);

export async function runShiftSection(context: ExecuteContext): Promise<StepOutputs> {
  const { config } = context;
  const seconds = numberSetting(config, "seconds");
  const wanted = { first: numberSetting(config, "first"), last: numberSetting(config, "last") };
  return throughCues(context, (cues) => {
    const range = normaliseRange(wanted, cues.length);
    if (!(range.first <= range.last)) {
      throw new Error(
        `The file has ${countWords(cues.length, "subtitle")}, so there is nothing at ${settingText(config, "first")}–${settingText(config, "last")} to shift.`,
      );
    }
    return shiftCues(cues, [{ range, seconds }]);
  });
}

export async function runColor(context: ExecuteContext): Promise<StepOutputs> {
  const colour = textSetting(context.config, "color").trim();
  return throughCues(context, (cues) => recolourCues(cues, "srt", colour === "" ? null : colour));
}

export async function runPosition(context: ExecuteContext): Promise<StepOutputs> {
  const place = Number(textSetting(context.config, "alignment"));
  const position = place >= 1 && place <= 9 ? (place as ScreenPosition) : null;
  return throughCues(context, (cues) => repositionCues(cues, "srt", position));
}
