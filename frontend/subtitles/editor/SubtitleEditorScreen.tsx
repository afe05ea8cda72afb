// The Edit Subtitles screen: the document store drawn as a header with the file's actions, the
// editing toolbar, the notices, find and replace, the table of blocks and the player with its
// timeline. The screen opens what the navigation state names, and leaves the document in the
// store when it closes.
import { memo, useCallback, useEffect, useMemo, useState } from "react";
import { useLocation } from "react-router";
import { dependencyStore, type DependencyStore } from "../../dependencies/store";
import { useDependencies } from "../../dependencies/useDependencies";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, BusyOverlay, Button, DropOverlay, EmptyState, formatCount } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { useElementSize } from "../../shell/useElementSize";
import { useFileDrops } from "../../shell/useFileDrops";
import { BlockTable } from "./BlockTable";
import { canRedoIn, canSave, canUndoIn, subtitleEditor, type EditorState, type SubtitleEditorStore } from "./editorStore";
import { documentName, isSubtitleOnly } from "./documentRecord";
import { EditorToolbar } from "./EditorToolbar";
import { EmptyScreenToolsWarning, SubtitleOnlyNotice, ToolsWarning } from "./EditorNotices";
import { ExportDialog } from "./ExportDialog";
import { FindBar } from "./FindBar";
import { PlayerPanel } from "./PlayerPanel";
import { ShiftDialog } from "./ShiftDialog";
import { TrackDialog } from "./TrackDialog";
import { VideoPanel } from "./VideoPanel";
import { videoPanelPlacement } from "./videoPanelLayout";
import { useShowVideo } from "./videoPanelSetting";
import { documentShortcuts, leaveFocusedField, playerShortcuts, useEditorShortcuts } from "./useEditorShortcuts";

export interface SubtitleEditorScreenProps {
  editor?: SubtitleEditorStore;
  dependencies?: DependencyStore;
}

interface FileActionsProps {
  editor: SubtitleEditorStore;
  open: boolean;
  dirty: boolean;
  saveable: boolean;
  busy: EditorState["busy"];
  onExport: () => void;
}

const FileActions = memo(function FileActions({ editor, open, dirty, saveable, busy, onExport }: FileActionsProps) {
  return (
    <>
      {open && (
        <>
          {dirty ? <Badge tone="warning">Unsaved changes</Badge> : !saveable && <span className="text-xs text-slate-500 dark:text-slate-400">All changes saved</span>}
          <Button icon="movie" disabled={busy !== null} onClick={() => void editor.openVideoDialog()}>
            Open video
          </Button>
          <Button icon="folder_open" disabled={busy !== null} onClick={() => void editor.openSubtitlesDialog()}>
            Open subtitles
          </Button>
          <Button icon="ios_share" onClick={onExport}>
            Export
          </Button>
          <Button icon="close" variant="ghost" onClick={() => void editor.clearFile()}>
            Clear file
          </Button>
          <Button
            icon="save"
            variant="primary"
            disabled={!saveable}
            loading={busy === "saving"}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              leaveFocusedField();
              void editor.save();
            }}
          >
            Save
          </Button>
        </>
      )}
    </>
  );
});

/** The footer's count; karaoke lines, which the table leaves out, are counted apart. */
export function documentStatus(subtitles: number, karaokeNotShown: number): string {
  const count = formatCount(subtitles, "subtitle");
  return karaokeNotShown > 0 ? `${count} · ${formatCount(karaokeNotShown, "karaoke line")} not shown` : count;
}

export function SubtitleEditorScreen({ editor = subtitleEditor, dependencies = dependencyStore }: SubtitleEditorScreenProps) {
  const location = useLocation();
  const state = useStore(editor);
  const deps = useDependencies({}, dependencies);
  const missingTools = deps.isCoreDependenciesChecked ? deps.missingCoreDependencies : [];
  const [shifting, setShifting] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [showVideo, setShowVideo] = useShowVideo();
  const [bodyRef, bodySize] = useElementSize<HTMLDivElement>();
  const placement = useMemo(() => videoPanelPlacement(bodySize.width), [bodySize.width]);
  const tracks = useStore(editor.tracks);
  const dragging = useFileDrops((paths) => void editor.tracks.dropFiles(paths), "Editor");

  useEffect(() => {
    // Each history entry is opened once: its state goes with its key.
    void editor.enter(location.state, location.key);
  }, [editor, location.key]);
  useEffect(() => () => editor.leave(), [editor]);
  useEditorShortcuts(editor, { ...documentShortcuts(editor), ...playerShortcuts(editor.player) });

  const document = state.document;
  const subtitleOnly = document === null || isSubtitleOnly(document.media);
  const openExport = useCallback(() => setExporting(true), []);
  const openShift = useCallback(() => setShifting(true), []);
  const trackCount = tracks.offered.length;
  const video = useMemo(
    () => (subtitleOnly ? null : { shown: showVideo, setShown: setShowVideo, tracks: trackCount, openTracks: editor.tracks.openDialog }),
    [subtitleOnly, showVideo, setShowVideo, trackCount, editor],
  );
  const status = document ? documentStatus(state.blocks.length, document.karaokeNotShown) : state.busy === "opening" ? "Opening…" : undefined;
  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Edit Subtitles"
        subtitle={document ? documentName(document.media) : undefined}
        actions={<FileActions editor={editor} open={document !== null} dirty={state.dirty} saveable={canSave(state)} busy={state.busy} onExport={openExport} />}
        toolbar={
          document ? (
            <EditorToolbar
              editor={editor}
              canUndo={canUndoIn(state)}
              canRedo={canRedoIn(state)}
              selected={state.selection.ids.size}
              dialect={document.dialect}
              onShift={openShift}
              video={video}
            />
          ) : undefined
        }
      />
      <PageBody padding="none" className="relative flex flex-col">
        {dragging && <DropOverlay label="Drop a video or a subtitle file to open it" />}
        {tracks.loading !== null && <BusyOverlay message={`Loading ${tracks.loading}…`} />}
        {document === null ? (
          <>
            {missingTools.length > 0 && (
              <div className="px-4 pt-4">
                <EmptyScreenToolsWarning tools={missingTools} />
              </div>
            )}
            <EmptyState
              fill
              icon="subtitles"
              title="No file open"
              description="Open a video to time its subtitles against the sound, or a SubRip (.srt), WebVTT (.vtt) or SubStation (.ass, .ssa) file to edit its text and timing."
              actions={
                <>
                  <Button variant="primary" icon="movie" disabled={state.busy !== null} onClick={() => void editor.openVideoDialog()}>
                    Open video
                  </Button>
                  <Button icon="folder_open" disabled={state.busy !== null} onClick={() => void editor.openSubtitlesDialog()}>
                    Open subtitles
                  </Button>
                </>
              }
            />
          </>
        ) : (
          <>
            {(missingTools.length > 0 || isSubtitleOnly(document.media)) && (
              <div className="flex shrink-0 flex-col gap-2 px-3 pt-2">
                <ToolsWarning tools={missingTools} />
                {isSubtitleOnly(document.media) && <SubtitleOnlyNotice disabled={state.busy !== null} onOpenVideo={() => void editor.openVideoDialog()} />}
              </div>
            )}
            <FindBar editor={editor} find={state.find} listed={state.listed.length} total={state.blocks.length} />
            <div ref={bodyRef} data-testid="editor-body" className={`flex min-h-0 flex-1 ${placement.side === "below" ? "flex-col" : ""}`}>
              <div className="flex min-h-0 min-w-0 flex-1 flex-col">
                {state.blocks.length === 0 ? (
                  <EmptyState
                    fill
                    icon="playlist_add"
                    title="No subtitles yet"
                    actions={
                      <Button variant="primary" icon="add" onClick={() => editor.newBlock()}>
                        Add first block
                      </Button>
                    }
                  />
                ) : (
                  <BlockTable editor={editor} state={state} />
                )}
              </div>
              {showVideo && !subtitleOnly && <VideoPanel editor={editor} media={document.media} blocks={state.blocks} placement={placement} bodyHeight={bodySize.height} />}
            </div>
            <PlayerPanel editor={editor} blocks={state.blocks} selected={state.selection.ids} />
          </>
        )}
      </PageBody>
      <StatusFooter status={status} tone={state.dirty ? "warning" : "neutral"} />
      <TrackDialog tracks={editor.tracks} />
      <ShiftDialog open={shifting} count={state.selection.ids.size} onClose={() => setShifting(false)} onShift={(seconds) => editor.shiftSelection(seconds)} />
      <ExportDialog
        open={exporting}
        onClose={() => setExporting(false)}
        onChoose={(format) => {
          setExporting(false);
          void editor.exportAs(format);
        }}
      />
    </AppFrame>
  );
}
