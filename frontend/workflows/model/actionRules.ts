// Wording and path rules the actions share.
import { languageFromFileName, toIso6391 } from "../../shell/languages";
import { canonicalJson, stableHash } from "../../shell/stableHash";
import type { RunHooks } from "./actionTypes";
import type { PortValue, PortValueType } from "./portValues";

/** "{n} {noun}", with "s" added unless n is 1: "1 subtitle", "3 subtitles". */
export function countWords(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

const SUBTITLE_CODEC_NAMES: Readonly<Record<string, string>> = {
  subrip: "SRT",
  srt: "SRT",
  ass: "ASS",
  ssa: "SSA",
  mov_text: "MP4 text",
  webvtt: "WebVTT",
  vtt: "WebVTT",
  hdmv_pgs_subtitle: "PGS",
  pgssub: "PGS",
  sup: "PGS",
  dvd_subtitle: "VobSub",
  dvdsub: "VobSub",
  dvb_subtitle: "DVB",
  dvb_teletext: "Teletext",
};

/**
 * A subtitle track's format by the name people know ("SRT", "MP4 text") rather than FFmpeg's
 * codec name ("SUBRIP", "MOV_TEXT"); a codec the table lacks is shown as it is.
 */
export function subtitleCodecName(codec: string): string {
  const key = codec.toLowerCase();
  return Object.prototype.hasOwnProperty.call(SUBTITLE_CODEC_NAMES, key) ? SUBTITLE_CODEC_NAMES[key] : codec;
}

/** Starts with "/" or "\", or with a drive letter, ":" and a separator. */
export function isFullFolderPath(path: string): boolean {
  return /^[/\\]/.test(path) || /^[A-Za-z]:[/\\]/.test(path);
}

/** A path as every comparison sees it: backslashes read as "/", trailing separators removed, lower case. */
export function normalisePath(path: string): string {
  return path.replaceAll("\\", "/").replace(/\/+$/, "").toLowerCase();
}

/** Whether two paths name the same file, compared as `normalisePath` writes them. */
export function samePath(a: string, b: string): boolean {
  return normalisePath(a) === normalisePath(b);
}

/**
 * The first path without trailing separators, then each non-empty part without leading and
 * trailing separators; joined by "\" when the first path holds one, else by "/".
 */
export function joinPath(first: string, ...parts: string[]): string {
  const separator = first.includes("\\") ? "\\" : "/";
  const pieces = [first.replace(/[/\\]+$/, ""), ...parts.map((part) => part.replace(/^[/\\]+|[/\\]+$/g, "")).filter((part) => part !== "")];
  return pieces.join(separator);
}

/** The name after the last separator. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/**
 * The folder part of a file's path below a folder the user added, with "/" between parts: ""
 * for a file directly inside the folder and for a file outside it.
 */
export function relativeFolder(file: string, folder: string): string {
  const base = normalisePath(folder);
  const path = file.replaceAll("\\", "/");
  if (!path.toLowerCase().startsWith(`${base}/`)) return "";
  const below = path.slice(base.length + 1);
  return below.includes("/") ? below.slice(0, below.lastIndexOf("/")) : "";
}

/** Whether the name ends with "." and one of the extensions, in any letter case. */
export function hasExtensionIn(name: string, extensions: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return extensions.some((extension) => lower.endsWith(`.${extension}`));
}

/** ".mp4 .mkv …": the extensions as a sentence names them. */
export function extensionListText(extensions: readonly string[]): string {
  return extensions.map((extension) => `.${extension}`).join(" ");
}

/** The language a file's name carries ("Film.en.forced.srt" gives "en"), as the table's code; "" for none. */
export function fileNameLanguage(path: string): string {
  return toIso6391(languageFromFileName(path));
}

type ValueOf<T extends PortValueType> = Extract<PortValue, { type: T }>;

function portValue(inputs: Readonly<Record<string, PortValue>>, port: string): PortValue | undefined {
  return Object.hasOwn(inputs, port) ? inputs[port] : undefined;
}

/** The value on a required input, which must be of one of the types. */
export function requiredInput<T extends PortValueType>(inputs: Readonly<Record<string, PortValue>>, port: string, ...types: T[]): ValueOf<T> {
  const value = portValue(inputs, port);
  if (value === undefined || value === null || !(types as PortValueType[]).includes(value.type)) {
    throw new Error(`The '${port}' input did not arrive.`);
  }
  return value as ValueOf<T>;
}

/** The value on an optional input: none when nothing is connected, else one of the types. */
export function optionalInput<T extends PortValueType>(inputs: Readonly<Record<string, PortValue>>, port: string, ...types: T[]): ValueOf<T> | null {
  const value = portValue(inputs, port);
  if (value === undefined || value === null) return null;
  if (!(types as PortValueType[]).includes(value.type)) throw new Error(`The '${port}' input has the wrong kind of value.`);
  return value as ValueOf<T>;
}

const SCRATCH_STEM_LENGTH = 60;

/** A file name's stem made safe for a scratch name: runs of other characters become "_", at most 60 characters. */
export function scratchStem(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return [...stem.replace(/[^\p{L}\p{Nd}_.-]+/gu, "_")].slice(0, SCRATCH_STEM_LENGTH).join("");
}

/** What a step's scratch file is named from: the run's folder, the job, the step and the job's source file. */
export interface ScratchOwner {
  scratchDir: string;
  job: { key: string; sourcePath: string };
  nodeId: string;
}

/**
 * The path of a step's scratch file for its job, "{hash}-{stem}{suffix}" in the run's scratch
 * folder. The hash is taken over the job key and the step's node, so two steps of one job that
 * write the same suffix (two transcriptions of one video) never write one file.
 */
export function scratchFilePath(owner: ScratchOwner, suffix: string): string {
  const hash = stableHash(canonicalJson([owner.job.key, owner.nodeId]));
  return joinPath(owner.scratchDir, `${hash}-${scratchStem(owner.job.sourcePath)}${suffix}`);
}

/** The step's scratch file for its job, registered to be removed once the job has succeeded. */
export function jobScratchFile(context: ScratchOwner & { run: Pick<RunHooks, "registerTemp"> }, suffix: string): string {
  const path = scratchFilePath(context, suffix);
  context.run.registerTemp(path);
  return path;
}
