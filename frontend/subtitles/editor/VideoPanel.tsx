// The editor's video panel: the video stage fed the document's video, the playhead, the
// player's playing state and speed, and the blocks; beside the table or under it.
import { VideoPreviewStage } from "../../media/videoPreview/VideoPreviewStage";
import { useStore } from "../../shell/store";
import { memo } from "react";
import type { VideoFile } from "../../media/mediaKinds";
import type { Blocks } from "./blockEdits";
import type { SubtitleEditorStore } from "./editorStore";
import { belowPanelHeight, type VideoPanelPlacement } from "./videoPanelLayout";

export interface VideoPanelProps {
  editor: SubtitleEditorStore;
  media: VideoFile;
  blocks: Blocks;
  placement: VideoPanelPlacement;
  /** The height the table and the panel share. */
  bodyHeight: number;
}

export const VideoPanel = memo(function VideoPanel({ editor, media, blocks, placement, bodyHeight }: VideoPanelProps) {
  const { playing, speed } = useStore(editor.player);
  const place =
    placement.side === "beside"
      ? { className: "border-l", style: { width: placement.width } }
      : { className: "border-t", style: { height: belowPanelHeight(bodyHeight, window.innerHeight) } };
  return (
    <aside aria-label="Video" data-placement={placement.side} className={`flex shrink-0 border-slate-200 dark:border-slate-700 ${place.className}`} style={place.style}>
      <VideoPreviewStage file={media} clock={editor.playhead} isPlaying={playing} playbackRate={speed} subtitles={blocks} />
    </aside>
  );
});
