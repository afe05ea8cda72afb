// The editor's video panel: the video stage fed the document's video, the playhead, the
// player's playing state and speed, and the blocks; beside the table or under it.
import { VideoPreviewStage } from "../../media/videoPreview/VideoPreviewStage";
import { useStore } from "../../shell/store";
import type { EditorState, SubtitleEditorStore } from "./editorStore";
import { belowPanelHeight, type VideoPanelPlacement } from "./videoPanelLayout";

export interface VideoPanelProps {
  editor: SubtitleEditorStore;
  state: EditorState;
  placement: VideoPanelPlacement;
  /** The height the table and the panel share. */
  bodyHeight: number;
}

export function VideoPanel({ editor, state, placement, bodyHeight }: VideoPanelProps) {
  const { playing, speed } = useStore(editor.player);
  const place =
    placement.side === "beside"
      ? { className: "border-l", style: { width: placement.width } }
      : { className: "border-t", style: { height: belowPanelHeight(bodyHeight, window.innerHeight) } };
  return (
    <aside aria-label="Video" data-placement={placement.side} className={`flex shrink-0 border-slate-200 dark:border-slate-700 ${place.className}`} style={place.style}>
      <VideoPreviewStage file={state.document?.media ?? null} clock={editor.playhead} isPlaying={playing} playbackRate={speed} subtitles={state.blocks} />
    </aside>
  );
}
