// The subtitles a probed video offers: its text tracks inside the file and the subtitle files
// beside it (sidecars). The probe lists a sidecar as a track that is not embedded, with the
// file's full path as its title.
import { isUndeterminedLanguage, languageFromFileName, UNDETERMINED_LANGUAGE } from "../shell/languages";
import { fileName, siblingPath } from "../shell/kit/format";
import { isImageSubtitleCodec, isSubtitlePath, type SubtitleTrack, type VideoFile } from "./mediaKinds";

export interface EmbeddedSubtitleSource {
  id: string;
  label: string;
  type: "embedded";
  trackIndex: number;
  language: string;
}

export interface FileSubtitleSource {
  id: string;
  label: string;
  type: "file";
  path: string;
  language: string;
}

export type SubtitleSource = EmbeddedSubtitleSource | FileSubtitleSource;

const hasFolder = (path: string): boolean => path.includes("/") || path.includes("\\");

/**
 * The file a sidecar name stands for: the name itself when it is already a path (the probe
 * gives full paths), else the name in the video's folder (the bare name for a video without one).
 */
export function sidecarFilePath(videoPath: string, name: string): string {
  return hasFolder(name) ? name : siblingPath(videoPath, name);
}

function sidecarTracks(video: VideoFile): SubtitleTrack[] {
  return video.subtitle_tracks.filter((track) => !track.is_embedded);
}

/** The subtitle files beside the video that can be embedded (SRT, WebVTT, ASS, SSA), each once. */
export function sidecarSubtitlePaths(video: VideoFile): string[] {
  const paths = sidecarTracks(video)
    .map((track) => track.title ?? "")
    .filter((title) => title !== "" && isSubtitlePath(title))
    .map((title) => sidecarFilePath(video.info.path, title));
  return [...new Set(paths)];
}

function knownLanguage(tag: string | null | undefined): string | null {
  return tag && !isUndeterminedLanguage(tag) ? tag : null;
}

function embeddedSources(video: VideoFile): EmbeddedSubtitleSource[] {
  return video.subtitle_tracks
    .filter((track) => track.is_embedded && !isImageSubtitleCodec(track.codec))
    .sort((a, b) => a.index - b.index)
    .map((track) => {
      const language = knownLanguage(track.language);
      const name = track.title || language || `Track ${track.index}`;
      return {
        id: `embedded-${track.index}`,
        label: `Embedded: ${name} (${track.codec})`,
        type: "embedded",
        trackIndex: track.index,
        language: language ?? UNDETERMINED_LANGUAGE,
      };
    });
}

/** A subtitle file offered beside a video, labelled "Sidecar: " and its file name (of `name` when given). */
export function sidecarSource(path: string, language: string, name = path): FileSubtitleSource {
  return { id: `file-${path}`, label: `Sidecar: ${fileName(name)}`, type: "file", path, language };
}

function fileSources(video: VideoFile): FileSubtitleSource[] {
  const seen = new Set<string>();
  const sources: FileSubtitleSource[] = [];
  for (const track of sidecarTracks(video)) {
    const name = track.title || `External ${Math.abs(track.index)}`;
    const path = sidecarFilePath(video.info.path, name);
    if (seen.has(path)) continue;
    seen.add(path);
    sources.push(sidecarSource(path, knownLanguage(track.language) ?? knownLanguage(languageFromFileName(path)) ?? UNDETERMINED_LANGUAGE, name));
  }
  return sources;
}

/**
 * What the editor and the Sync tool can load for a probed video: its text tracks by stream
 * index (picture tracks left out), then its sidecar files.
 */
export function listSubtitleSources(video: VideoFile): SubtitleSource[] {
  return [...embeddedSources(video), ...fileSources(video)];
}
