// The steps that make subtitles from something else: Transcribe (speech, through the
// transcription service) and Convert to text (image subtitles by OCR, MicroDVD as text). Both
// write a scratch file and read it back with the subtitle reader.
import { engineForModel } from "../../dependencies/catalogues";
import { failureText } from "../../shell/bridge/bridge";
import { languageFromFileName, toIso6391 } from "../../shell/languages";
import { jobScratchFile, optionalInput, requiredInput, samePath } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import type { RawSubtitleFileValue, SubtitlesValue } from "../model/portValues";
import { textSetting } from "./configValues";

/** A transcript smaller than this is the empty file an engine writes when it heard no speech. */
const NO_SPEECH_BYTES = 16;

/** The formats' names in log lines. */
export const SUBTITLE_FORMAT_NAMES: Readonly<Record<string, string>> = {
  srt: "SubRip",
  vtt: "WebVTT",
  ass: "ASS",
  ssa: "SSA",
  sup: "PGS (Blu-ray)",
  vobsub: "VobSub (DVD)",
  microdvd: "MicroDVD",
};

const isImageFormat = (format: RawSubtitleFileValue["format"]) => format === "sup" || format === "vobsub";

export async function runTranscribe(context: ExecuteContext): Promise<StepOutputs> {
  const { config, host, signal } = context;
  const media = requiredInput(context.inputs, "media", "media-file", "media-info");
  const selection = optionalInput(context.inputs, "track", "audio-selection");
  if (selection !== null && !samePath(selection.mediaPath, media.path)) throw new Error("The audio track was chosen for a different file.");
  if (selection !== null) context.log(`${media.name}: ${selection.reason}.`);

  const language = textSetting(config, "language");
  const model = textSetting(config, "model");
  const vocabulary = textSetting(config, "vocabulary").trim();
  const output = jobScratchFile(context, `.${language}.srt`);
  context.progress(undefined, "Starting…");
  await host.transcribe(
    {
      mediaPath: media.path,
      language,
      model,
      ...(engineForModel(model).vocabulary && vocabulary !== "" ? { vocabulary } : {}),
      ...(selection !== null ? { audioTrack: selection.trackIndex } : {}),
      outputPath: output,
      parallelJobs: context.parallel,
    },
    signal,
    context.progress,
    context.log,
  );

  let blocks;
  try {
    ({ blocks } = await host.readSubtitles(output));
  } catch (error) {
    const written = await host.pathInfo(output).catch(() => null);
    if (written?.exists && written.size < NO_SPEECH_BYTES) throw new Error(`The speech engine found no speech to transcribe in ${media.name}.`);
    throw new Error(`The transcript of ${media.name} could not be read: ${failureText(error)}`);
  }
  const subtitles: SubtitlesValue = { type: "subtitles", blocks, language, origin: "transcription", sourcePath: media.path };
  return { subtitles };
}

export async function runConvert(context: ExecuteContext): Promise<StepOutputs> {
  const { host, signal } = context;
  const file = requiredInput(context.inputs, "file", "raw-subtitle-file");
  const output = jobScratchFile(context, ".srt");
  const image = isImageFormat(file.format);
  context.log(`Converting ${file.name} (${SUBTITLE_FORMAT_NAMES[file.format] ?? file.format})${image ? " — this can take minutes" : ""}.`);
  context.progress(undefined, image ? "Recognising text…" : "Converting…");
  await host.convertSubtitles(file.path, output, signal, context.progress);

  let blocks;
  try {
    ({ blocks } = await host.readSubtitles(output));
  } catch {
    throw new Error(`No subtitles were found in ${file.name}.`);
  }
  const subtitles: SubtitlesValue = {
    type: "subtitles",
    blocks,
    language: toIso6391(languageFromFileName(file.name)) || "und",
    origin: "file",
    sourcePath: file.mediaPath || file.path,
  };
  return { subtitles };
}
