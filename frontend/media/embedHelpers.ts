// What the Embed screen and the workflows need to know before they put subtitle files into a
// video: which files can go in, which containers take them, the name the result will get and
// what a container loses of ASS styling.
import { languageFromFileName, toIso6391 } from "../shell/languages";
import { fileExtension, fileName, stripExtension } from "../shell/kit/format";
import type { EmbedOutput } from "../shell/settings/generalSettings";

export type { EmbedOutput } from "../shell/settings/generalSettings";

export interface EmbedOptions {
  output: EmbedOutput;
  /** The first added subtitle track becomes the default one. */
  makeDefault: boolean;
  /** The video's own subtitle tracks are left out of the result. */
  removeExisting: boolean;
}

export const defaultEmbedOptions: Readonly<EmbedOptions> = Object.freeze({
  output: "new_file",
  makeDefault: true,
  removeExisting: false,
});

/** A subtitle file to embed, with the language it is tagged with (a language-table code or ""). */
export interface SubtitleFileEntry {
  path: string;
  language: string;
}

export type EmbedFormat = "srt" | "ass" | "ssa" | "vtt";
export type ContainerFamily = "matroska" | "webm" | "mp4";

const EMBED_FORMATS: Readonly<Record<string, EmbedFormat>> = { srt: "srt", ass: "ass", ssa: "ssa", vtt: "vtt", webvtt: "vtt" };

const CONTAINER_FAMILIES: Readonly<Record<string, ContainerFamily>> = {
  mkv: "matroska",
  mk3d: "matroska",
  webm: "webm",
  mp4: "mp4",
  m4v: "mp4",
  mov: "mp4",
};

const own = (table: object, key: string): boolean => Object.prototype.hasOwnProperty.call(table, key);

/** The format a subtitle file is sent as; null for a file that cannot be embedded. */
export function embedFormatOf(subtitlePath: string): EmbedFormat | null {
  const extension = fileExtension(subtitlePath);
  return own(EMBED_FORMATS, extension) ? EMBED_FORMATS[extension] : null;
}

/** The container family of a video; null for one that cannot hold subtitle tracks. */
export function containerFamilyOf(videoPath: string): ContainerFamily | null {
  const extension = fileExtension(videoPath);
  return own(CONTAINER_FAMILIES, extension) ? CONTAINER_FAMILIES[extension] : null;
}

export function canHoldSubtitles(videoPath: string): boolean {
  return containerFamilyOf(videoPath) !== null;
}

export interface EmbedOutputLabel {
  label: string;
  /** Why the choice cannot be carried out; absent when it can. */
  blocked?: string;
}

/**
 * What the chosen output will be called: "{name}.subs.{ext}" for a new file (an MKV copy for
 * a container that cannot hold subtitles), the video itself when replacing.
 */
export function embedOutputLabel(videoPath: string, output: EmbedOutput): EmbedOutputLabel {
  const holds = canHoldSubtitles(videoPath);
  const extension = fileExtension(videoPath);
  if (output === "new_file") {
    const name = `${stripExtension(fileName(videoPath))}.subs.${holds ? extension : "mkv"}`;
    return { label: holds ? name : `${name} (MKV copy)` };
  }
  if (holds) return { label: `Replaces ${fileName(videoPath)}` };
  // A video without an extension has nothing to put in capitals.
  const kind = extension === "" ? "These files" : extension.toUpperCase();
  return {
    label: "Cannot replace",
    blocked: `${kind} cannot hold subtitle tracks — save as a new file to get an MKV copy.`,
  };
}

/** What an ASS or SSA file loses in a container other than Matroska; null when nothing. */
export function assStylingWarning(videoPath: string, subtitlePath: string): string | null {
  const format = embedFormatOf(subtitlePath);
  if (format !== "ass" && format !== "ssa") return null;
  const family = containerFamilyOf(videoPath) ?? "matroska";
  if (family === "matroska") return null;
  return `${family === "webm" ? "WebM" : "MP4"} keeps the text but not ASS styling (fonts, colours, positions).`;
}

/** A subtitle file with the language its name carries, as a language-table code ("" when none). */
export function subtitleFileEntry(path: string): SubtitleFileEntry {
  return { path, language: toIso6391(languageFromFileName(path)) };
}
