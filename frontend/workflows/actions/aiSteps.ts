// The steps that send subtitles to the AI service: AI clean up and Translate. The texts go out
// without markup; a service that refuses to go on stops the run from starting new files, so
// no further file spends the user's key.
import { fileName } from "../../shell/kit/format";
import { languageName, toIso6391 } from "../../shell/languages";
import { plainSubtitleText } from "../../subtitles/formatting";
import type { CleanupGoal, TranslationStyle } from "../../subtitles/ai/prompts";
import { countWords, requiredInput } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import { NothingToDo } from "../model/errors";
import type { SubtitleBlock, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { isOn, textSetting } from "./configValues";

export const AI_CLEANUP_GOALS: readonly CleanupGoal[] = ["fix", "flow", "tighten"];

/** "auto" in Translate's source setting: the subtitles' own language. */
export const AUTO_SOURCE = "auto";

const TRANSLATION_STYLES: readonly TranslationStyle[] = ["faithful", "natural", "cinematic"];

/** The blocks with their markup flattened to plain text, as the AI services take them. */
function flattened(blocks: readonly SubtitleBlock[]): SubtitleBlock[] {
  return blocks.map((block) => ({ ...block, text: plainSubtitleText(block.text) }));
}

/** The trimmed context hint, or null when blank. */
function contextHint(config: WorkflowConfig): string | null {
  const hint = textSetting(config, "contextHint").trim();
  return hint === "" ? null : hint;
}

/** "und" for an unknown language. */
const orUndetermined = (language: string) => (language.trim() === "" ? "und" : language);

export async function runAiCleanup(context: ExecuteContext): Promise<StepOutputs> {
  const { config, host } = context;
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  if (subtitles.blocks.length === 0) throw new Error("There are no subtitles to clean up.");
  context.progress(0, "Preparing…");
  const sent = flattened(subtitles.blocks);
  const result = await host.aiCleanUp(
    {
      blocks: sent,
      language: orUndetermined(subtitles.language),
      goals: AI_CLEANUP_GOALS.filter((goal) => isOn(config, goal)),
      contextHint: contextHint(config),
    },
    context.signal,
    context.progress,
  );
  if (result.stopped !== undefined) {
    context.run.requestStop(result.stopped);
    throw new Error(`${result.stopped} ${countWords(result.cleaned, "subtitle")} were cleaned before it stopped.`);
  }
  if (result.failed > 0) context.log(`${countWords(result.failed, "subtitle")} could not be cleaned and keep their original text.`, "warn");
  // A line that comes back as it was sent (failed, or nothing to fix) keeps its markup.
  const blocks = result.blocks.map((block, i) => {
    const original = subtitles.blocks[i];
    return original !== undefined && block.text === sent[i].text && block.startTime === original.startTime && block.endTime === original.endTime
      ? original
      : block;
  });
  return { subtitles: { ...subtitles, blocks } };
}

export async function runTranslate(context: ExecuteContext): Promise<StepOutputs> {
  const { config, host } = context;
  const subtitles = requiredInput(context.inputs, "subtitles", "subtitles");
  const chosen = textSetting(config, "sourceLanguage");
  const source = chosen === AUTO_SOURCE ? subtitles.language : chosen;
  const target = textSetting(config, "targetLanguage");
  const from = toIso6391(source);
  if (from !== "" && from === toIso6391(target)) {
    throw new NothingToDo(`The subtitles are already in ${languageName(target)}; nothing to translate, so this branch was skipped.`);
  }
  if (subtitles.blocks.length === 0) throw new Error("There are no subtitles to translate.");

  context.progress(0, "Preparing…");
  const style = textSetting(config, "style") as TranslationStyle;
  const result = await host.translate(
    {
      blocks: flattened(subtitles.blocks),
      sourceLanguage: orUndetermined(source),
      targetLanguage: target,
      style: TRANSLATION_STYLES.includes(style) ? style : "natural",
      contextHint: contextHint(config),
      useMetricConversion: isOn(config, "useMetricConversion"),
      correctAsr: subtitles.origin === "transcription",
      label: fileName(subtitles.sourcePath),
    },
    context.signal,
    context.progress,
  );
  const { stopped } = result;
  if (stopped !== null) context.run.requestStop(stopped);

  const gaps = result.gaps.length;
  if (gaps > 0) {
    if (textSetting(config, "onGaps") !== "keep-original") {
      throw new Error(
        stopped !== null
          ? `${stopped} ${countWords(subtitles.blocks.length - gaps, "subtitle")} were translated before it stopped. Set "If some lines fail" to keep the original line to save them.`
          : `${countWords(gaps, "subtitle")} could not be translated (the AI service rejected or failed some batches). Set "If some lines fail" to keep the original line to save the rest.`,
      );
    }
    context.log(`${countWords(gaps, "subtitle")} could not be translated and keep their original text.${stopped !== null ? ` ${stopped}` : ""}`, "warn");
  }

  const blocks = subtitles.blocks.map((block, i) => {
    const text = result.texts[i];
    return typeof text === "string" && text !== "" ? { ...block, text } : block;
  });
  const translated: SubtitlesValue = { ...subtitles, blocks, language: target, origin: "translation", translatedFrom: source };
  return { subtitles: translated };
}
