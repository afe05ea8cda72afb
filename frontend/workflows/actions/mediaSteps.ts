// The runs of the media steps: reading a video's tracks, choosing its audio track, and writing an
// audio or subtitle track of it to a scratch file of the job.
import { defaultAudioTrackIndex, describeAudioTrack, isCommentaryTrack, trackLanguage, trackPhrase } from "../../media/audioTracks";
import { formatDuration } from "../../media/mediaCommands";
import { isImageSubtitleCodec, type AudioTrack, type SubtitleTrack } from "../../media/mediaKinds";
import { languageName, toIso6391 } from "../../shell/languages";
import { countWords, fileNameOf, jobScratchFile, optionalInput, requiredInput, samePath, subtitleCodecName } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import type { AudioFormat } from "../host/hostTypes";
import { randomId } from "../model/ids";
import type { AudioAssetValue, AudioSelectionValue, MediaInfoValue, RawSubtitleFileValue, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { numberSetting, textSetting } from "./configValues";
import { convertibleFile, idxBeside } from "./inputSources";

const upperFirst = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

// ---- Inspect media ----

export async function runInspect(context: ExecuteContext): Promise<StepOutputs> {
  const media = requiredInput(context.inputs, "media", "media-file");
  context.progress(undefined, "Reading the file…");
  const file = await context.host.inspectMedia(media.path);
  if (file.status === "error") throw new Error(file.scanError || `${media.name} could not be read.`);
  const info: MediaInfoValue = {
    type: "media-info",
    path: media.path,
    name: media.name,
    durationSeconds: file.info.duration,
    container: file.info.format,
    videoStreams: file.video_streams,
    audioTracks: file.audio_tracks,
    subtitleTracks: file.subtitle_tracks,
  };
  if (info.audioTracks.length === 0) context.log(`${media.name} has no audio tracks.`, "warn");
  return { info };
}

export function describeInspect(outputs: StepOutputs): string {
  const info = outputs.info;
  if (info?.type !== "media-info") return "";
  return `${countWords(info.audioTracks.length, "audio track")}, ${countWords(info.subtitleTracks.length, "subtitle track")}, ${formatDuration(Math.round(info.durationSeconds))}`;
}

// ---- Select audio track ----

/** The position of the wanted track, by number or by language, or null when the file has none such. */
function wantedAudioTrack(tracks: readonly AudioTrack[], config: WorkflowConfig): number | null {
  if (config.mode === "number") {
    const position = numberSetting(config, "trackNumber") - 1;
    return Number.isInteger(position) && position >= 0 && position < tracks.length ? position : null;
  }
  const code = toIso6391(textSetting(config, "language"));
  const inLanguage = tracks.map((_, position) => position).filter((position) => code !== "" && trackLanguage(tracks[position]) === code);
  if (inLanguage.length === 0) return null;
  return inLanguage.find((position) => !isCommentaryTrack(tracks[position])) ?? inLanguage[0];
}

function wantedAudioPhrase(config: WorkflowConfig): string {
  return config.mode === "number"
    ? `audio track ${String(config.trackNumber)}`
    : `${languageName(toIso6391(textSetting(config, "language")))} audio track`;
}

export function runSelectAudio(context: ExecuteContext): Promise<StepOutputs> {
  const info = requiredInput(context.inputs, "info", "media-info");
  const tracks = info.audioTracks;
  if (tracks.length === 0) throw new Error("The file has no audio tracks.");
  const { config } = context;
  let position: number;
  let reason: string;
  let usedFallback = false;
  if (config.mode !== "number" && config.mode !== "language") {
    position = defaultAudioTrackIndex(tracks);
    reason = `${upperFirst(trackPhrase(tracks, position))}, the file's default`;
  } else {
    const wanted = wantedAudioTrack(tracks, config);
    if (wanted !== null) {
      position = wanted;
      reason = `${upperFirst(trackPhrase(tracks, position))}, as chosen`;
    } else if (config.fallback === "first" || config.fallback === "default") {
      position = config.fallback === "first" ? 0 : defaultAudioTrackIndex(tracks);
      const used = config.fallback === "first" ? "the first track" : "the file's default track";
      reason = `No ${wantedAudioPhrase(config)} in this file; used ${used}, ${trackPhrase(tracks, position)}`;
      usedFallback = true;
      context.log(`${info.name}: ${reason}.`, "warn");
    } else {
      const list = tracks.map((track, i) => `${i + 1}: ${describeAudioTrack(track, i)}`).join("; ");
      throw new Error(`The file has no ${wantedAudioPhrase(config)}. It has: ${list}.`);
    }
  }
  const track: AudioSelectionValue = { type: "audio-selection", mediaPath: info.path, trackIndex: position, track: tracks[position], reason, usedFallback };
  return Promise.resolve({ track });
}

export function describeSelectAudio(outputs: StepOutputs): string {
  return outputs.track?.type === "audio-selection" ? outputs.track.reason : "";
}

// ---- Extract audio ----

const AUDIO_FORMATS: readonly AudioFormat[] = ["wav", "flac", "mp3", "m4a"];

export async function runExtractAudio(context: ExecuteContext): Promise<StepOutputs> {
  const { config } = context;
  const media = requiredInput(context.inputs, "media", "media-file", "media-info");
  const selection = optionalInput(context.inputs, "track", "audio-selection");
  if (selection !== null && !samePath(selection.mediaPath, media.path)) throw new Error("The audio track was chosen for a different file.");

  const trackIndex = selection?.trackIndex ?? 0;
  const track: AudioTrack | undefined = selection?.track ?? (media.type === "media-info" ? media.audioTracks[trackIndex] : undefined);
  const format = AUDIO_FORMATS.find((known) => known === config.format) ?? "flac";
  let channels = config.channels === "keep" ? null : Number(config.channels);
  if (format === "mp3" && channels === null && track !== undefined && track.channels > 2) {
    channels = 2;
    context.log(`${media.name}: MP3 holds at most two channels, so the ${track.channels}-channel track is mixed down to stereo.`, "warn");
  }
  const sampleRate = config.sampleRate === "keep" ? null : Number(config.sampleRate);
  const bitrateKbps = format === "mp3" || format === "m4a" ? Number(config.bitrate) : null;

  const outputPath = jobScratchFile(context, `.${format}`);
  context.progress(undefined, "Extracting audio…");
  await context.host.extractAudio(
    { taskId: randomId("audio"), mediaPath: media.path, trackIndex, format, sampleRate, channels, bitrateKbps, outputPath },
    context.signal,
    context.progress,
  );
  const audio: AudioAssetValue = {
    type: "audio-asset",
    path: outputPath,
    sourcePath: media.path,
    trackIndex,
    language: track ? trackLanguage(track) : "",
    format,
    temporary: true,
  };
  return { audio };
}

export function describeExtractAudio(outputs: StepOutputs): string {
  const audio = outputs.audio;
  return audio?.type === "audio-asset" ? `Audio track ${audio.trackIndex + 1} as ${audio.format.toUpperCase()}` : "";
}

// ---- Extract subtitles, Extract image subtitles ----

type SubtitleKind = "text" | "image";

/** "1: English “Full” (SubRip text)": the codec by its name on screen, not FFmpeg's. */
export function subtitleTrackName(track: SubtitleTrack, position: number): string {
  const language = toIso6391(track.language ?? "");
  const title = (track.title ?? "").trim();
  return `${position + 1}: ${language === "" ? "unknown language" : languageName(language)}${title !== "" ? ` “${title}”` : ""} (${subtitleCodecName(track.codec ?? "")})`;
}

/** The file's embedded tracks of the kind, in stream order. */
export function subtitleTracksOfKind(info: MediaInfoValue, kind: SubtitleKind): SubtitleTrack[] {
  return info.subtitleTracks
    .filter((track) => track.is_embedded && isImageSubtitleCodec(track.codec ?? "") === (kind === "image"))
    .sort((a, b) => a.index - b.index);
}

const NOT_A_FULL_TRACK = /forced|commentary|sdh|hearing/i;

interface SubtitleChoice {
  track: SubtitleTrack;
  reason: string;
  usedFallback: boolean;
}

function wantedSubtitleTrack(tracks: readonly SubtitleTrack[], config: WorkflowConfig): number | null {
  if (config.mode === "first") return 0;
  if (config.mode === "number") {
    const position = numberSetting(config, "trackNumber") - 1;
    return Number.isInteger(position) && position >= 0 && position < tracks.length ? position : null;
  }
  const code = toIso6391(textSetting(config, "language"));
  const inLanguage = tracks.map((_, position) => position).filter((position) => code !== "" && toIso6391(tracks[position].language ?? "") === code);
  if (inLanguage.length === 0) return null;
  return inLanguage.find((position) => !NOT_A_FULL_TRACK.test(tracks[position].title ?? "")) ?? inLanguage[0];
}

/** Chooses the track of the kind the settings ask for, or fails with what the file holds. */
export function chooseSubtitleTrack(info: MediaInfoValue, kind: SubtitleKind, config: WorkflowConfig): SubtitleChoice | { failure: string } {
  const tracks = subtitleTracksOfKind(info, kind);
  const otherKind: SubtitleKind = kind === "text" ? "image" : "text";
  const others = subtitleTracksOfKind(info, otherKind).length;
  const withOthers = (sentence: string) => (others > 0 ? `${sentence} It has ${countWords(others, `${otherKind} subtitle track`)}.` : sentence);
  if (tracks.length === 0) return { failure: withOthers(`The file has no ${kind} subtitle tracks.`) };

  const name = (position: number) => subtitleTrackName(tracks[position], position);
  const wanted = wantedSubtitleTrack(tracks, config);
  if (wanted !== null) return { track: tracks[wanted], reason: `Track ${name(wanted)}`, usedFallback: false };
  const phrase =
    config.mode === "number"
      ? `${kind} subtitle track ${String(config.trackNumber)}`
      : `${languageName(toIso6391(textSetting(config, "language")))} ${kind} subtitle track`;
  if (config.fallback === "first") {
    return { track: tracks[0], reason: `No ${phrase} in this file; used the first, track ${name(0)}`, usedFallback: true };
  }
  return { failure: `The file has no ${phrase}. It has: ${tracks.map((_, position) => name(position)).join("; ")}.` };
}

/** Chooses the track and writes it to the job's scratch file; answers the written path with the choice. */
async function extractChosenTrack(context: ExecuteContext, kind: SubtitleKind) {
  const info = requiredInput(context.inputs, "info", "media-info");
  const choice = chooseSubtitleTrack(info, kind, context.config);
  if ("failure" in choice) throw new Error(choice.failure);

  const language = toIso6391(choice.track.language ?? "") || "und";
  const extension = kind === "text" ? "srt" : "sup";
  const output = jobScratchFile(context, language === "und" ? `.${extension}` : `.${language}.${extension}`);
  context.progress(undefined, "Extracting…");
  const written = await context.host.extractSubtitleTrack(info.path, choice.track.index, output, context.signal);
  context.run.registerTemp(written);
  context.log(`${info.name}: ${choice.reason}.`, choice.usedFallback ? "warn" : "info");
  return { info, language, written };
}

export async function runExtractSubtitles(context: ExecuteContext): Promise<StepOutputs> {
  const { info, language, written } = await extractChosenTrack(context, "text");
  let read;
  try {
    read = await context.host.readSubtitles(written);
  } catch {
    throw new Error(`The subtitle track in ${info.name} holds no subtitles.`);
  }
  const subtitles: SubtitlesValue = {
    type: "subtitles",
    blocks: read.blocks,
    language,
    origin: "file",
    sourcePath: info.path,
    sourceFormat: read.format,
    ...(read.format === "ass" && read.assText !== undefined ? { assSource: read.assText } : {}),
  };
  return { subtitles };
}

export function describeExtractSubtitles(outputs: StepOutputs): string {
  const value = outputs.subtitles;
  return value?.type === "subtitles" ? `${countWords(value.blocks.length, "subtitle")}, ${languageName(value.language)}` : "";
}

export async function runExtractImageSubtitles(context: ExecuteContext): Promise<StepOutputs> {
  const { info, written } = await extractChosenTrack(context, "image");
  // A VobSub track is written as an ".idx" with its ".sub": the ".idx" stands for the pair.
  const path = written.toLowerCase().endsWith(".sub") ? idxBeside(written) : written;
  if (path !== written) context.run.registerTemp(path);
  const { format } = await convertibleFile(context, path);
  const value: RawSubtitleFileValue = {
    type: "raw-subtitle-file",
    path,
    name: fileNameOf(path),
    format,
    mediaPath: info.path,
  };
  return { file: value };
}

export function describeExtractImageSubtitles(outputs: StepOutputs): string {
  const value = outputs.file;
  if (value?.type !== "raw-subtitle-file") return "";
  return value.format === "sup" ? "PGS (Blu-ray)" : "VobSub (DVD)";
}
