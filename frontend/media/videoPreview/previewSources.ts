// How a video can be shown in the page, in the order they are tried: the file itself, a
// repackaged copy (only for H.264 outside an MP4 or MOV container, where copying the stream is
// enough), and last the proxy made on request.
import type { VideoInfo } from "../mediaKinds";

export type PreviewSource = "original" | "remux" | "transcode";

/** "mov" or "mp4" as a whole word of the container's name (bounded by the ends or by anything but letters, digits and "_"). */
const MP4_FAMILY = /(^|[^a-z0-9_])(mov|mp4)($|[^a-z0-9_])/;

export function previewSourcesFor(info: Pick<VideoInfo, "video_codec" | "format">): PreviewSource[] {
  const codec = (info.video_codec ?? "").toLowerCase();
  const format = (info.format ?? "").toLowerCase();
  const remux = codec === "h264" && !MP4_FAMILY.test(format);
  return remux ? ["original", "remux", "transcode"] : ["original", "transcode"];
}
