// The editor's video panel: the video stage fed the document's video, the playhead, the
// player's playing state and speed, and the blocks.
import { VideoPreviewStage } from "../../media/videoPreview/VideoPreviewStage";
import { useStore } from "../../shell/store";
import type { EditorState, SubtitleEditorStore } from "./editorStore";

export function VideoPanel({ editor, state }: { editor: SubtitleEditorStore; state: EditorState }) {
  const { playing, speed } = useStore(editor.player);
  return (
    <aside aria-label="Video" className="flex w-[42%] min-w-[240px] shrink-0 border-l border-slate-200 dark:border-slate-700">
      <VideoPreviewStage file={state.document?.media ?? null} clock={editor.playhead} isPlaying={playing} playbackRate={speed} subtitles={state.blocks} />
    </aside>
  );
}
