// The editor's video panel: the video stage fed the document's video, the playhead, the
// player's playing state and speed, and the blocks; beside the table or under it.
import { VideoPreviewStage } from "../../media/videoPreview/VideoPreviewStage";
import { useStore } from "../../shell/store";
import type { EditorState, SubtitleEditorStore } from "./editorStore";
import { PANEL_BELOW_SHARE, type VideoPanelPlacement } from "./videoPanelLayout";

export function VideoPanel({ editor, state, placement }: { editor: SubtitleEditorStore; state: EditorState; placement: VideoPanelPlacement }) {
  const { playing, speed } = useStore(editor.player);
  const place =
    placement.side === "beside"
      ? { className: "border-l", style: { width: placement.width } }
      : { className: "min-h-[120px] border-t", style: { height: `${PANEL_BELOW_SHARE * 100}%` } };
  return (
    <aside aria-label="Video" data-placement={placement.side} className={`flex shrink-0 border-slate-200 dark:border-slate-700 ${place.className}`} style={place.style}>
      <VideoPreviewStage file={state.document?.media ?? null} clock={editor.playhead} isPlaying={playing} playbackRate={speed} subtitles={state.blocks} />
    </aside>
  );
}
