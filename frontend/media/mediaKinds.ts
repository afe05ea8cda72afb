// The media kinds the lists recognise by file extension (compared without regard to case),
// and the media record `scan_video_file` answers, as the front end keeps it.
import { fileExtension, fileName } from "../shell/kit/format";
import type { VideoFile as ScannedVideoFile } from "../shell/wireTypes.generated";

export const videoExtensions: readonly string[] = ["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"];
export const audioExtensions: readonly string[] = ["mp3", "wav", "m4a", "aac", "ogg", "flac", "wma"];
export const mediaExtensions: readonly string[] = [...videoExtensions, ...audioExtensions];
export const subtitleExtensions: readonly string[] = ["srt", "vtt", "webvtt", "ass", "ssa"];
/** PGS, VobSub (".idx" with its ".sub") and MicroDVD (".sub"): subtitle files read by conversion. */
export const convertibleExtensions: readonly string[] = ["sup", "idx", "sub"];

/**
 * Codecs of subtitle streams that hold pictures rather than text (compared in lower case; the
 * probe writes codecs in upper case).
 */
export const imageSubtitleCodecs: readonly string[] = [
  "dvd_subtitle",
  "dvdsub",
  "hdmv_pgs_subtitle",
  "pgssub",
  "pgs",
  "vobsub",
  "xsub",
  "dvb_subtitle",
  "dvb_teletext",
];

/** A name without a dot has no extension: "xmp4" is not an mp4 file. */
function hasExtension(path: string, extensions: readonly string[]): boolean {
  return extensions.includes(fileExtension(path));
}

export const isVideoPath = (path: string): boolean => hasExtension(path, videoExtensions);
export const isAudioPath = (path: string): boolean => hasExtension(path, audioExtensions);
export const isMediaPath = (path: string): boolean => hasExtension(path, mediaExtensions);
export const isSubtitlePath = (path: string): boolean => hasExtension(path, subtitleExtensions);
export const isConvertiblePath = (path: string): boolean => hasExtension(path, convertibleExtensions);
export const isImageSubtitleCodec = (codec: string): boolean => imageSubtitleCodecs.includes(codec.toLowerCase());

export type { AudioTrack, SubtitleTrack, VideoInfo } from "../shell/wireTypes.generated";

export type MediaStatus = "scanning" | "ready" | "error";

/** The record `scan_video_file` answers, as a list keeps it while and after it is probed. */
export interface VideoFile extends Omit<ScannedVideoFile, "status"> {
  status: MediaStatus;
  /** The probe's failure, after a failed scan. */
  scanError?: string;
}

/** The record a list shows for a path while its probe runs. */
export function scanningPlaceholder(path: string): VideoFile {
  return {
    info: {
      path,
      filename: fileName(path),
      size: 0,
      duration: 0,
      format: "",
      video_codec: "",
      audio_codec: "",
      resolution: "",
      framerate: "",
      bitrate: "",
    },
    video_streams: 0,
    audio_streams: 0,
    audio_tracks: [],
    subtitle_tracks: [],
    status: "scanning",
  };
}
