// The Edit Subtitles screen: the document store drawn as a header with the file's actions, the
// editing toolbar, find and replace and the table of blocks. The screen opens what the
// navigation state names, and leaves the document in the store when it closes.
import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, Button, EmptyState, formatCount } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { BlockTable } from "./BlockTable";
import { canSave, subtitleEditor, type EditorState, type SubtitleEditorStore } from "./editorStore";
import { documentName } from "./documentRecord";
import { EditorToolbar } from "./EditorToolbar";
import { ExportDialog } from "./ExportDialog";
import { FindBar } from "./FindBar";
import { ShiftDialog } from "./ShiftDialog";
import { documentShortcuts, leaveFocusedField, useEditorShortcuts } from "./useEditorShortcuts";

export interface SubtitleEditorScreenProps {
  editor?: SubtitleEditorStore;
}

function FileActions({ editor, state, onExport }: { editor: SubtitleEditorStore; state: EditorState; onExport: () => void }) {
  const open = state.document !== null;
  const saveable = canSave(state);
  return (
    <>
      {open && (
        <>
          {state.dirty ? <Badge tone="warning">Unsaved changes</Badge> : !saveable && <span className="text-xs text-slate-500 dark:text-slate-400">All changes saved</span>}
          <Button icon="folder_open" disabled={state.busy !== null} onClick={() => void editor.openSubtitlesDialog()}>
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
            loading={state.busy === "saving"}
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
}

export function SubtitleEditorScreen({ editor = subtitleEditor }: SubtitleEditorScreenProps) {
  const location = useLocation();
  const state = useStore(editor);
  const [shifting, setShifting] = useState(false);
  const [exporting, setExporting] = useState(false);

  useEffect(() => {
    // Each history entry is opened once: its state goes with its key.
    void editor.enter(location.state, location.key);
  }, [editor, location.key]);
  useEffect(() => () => editor.leave(), [editor]);
  useEditorShortcuts(editor, documentShortcuts(editor));

  const document = state.document;
  const status = document ? formatCount(state.blocks.length, "subtitle") : state.busy === "opening" ? "Opening…" : undefined;
  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Edit Subtitles"
        subtitle={document ? documentName(document.media) : undefined}
        actions={<FileActions editor={editor} state={state} onExport={() => setExporting(true)} />}
        toolbar={document ? <EditorToolbar editor={editor} state={state} onShift={() => setShifting(true)} /> : undefined}
      />
      <PageBody padding="none" className="flex flex-col">
        {document === null ? (
          <EmptyState
            fill
            icon="subtitles"
            title="No subtitle file open"
            description="Open a SubRip (.srt), WebVTT (.vtt) or SubStation (.ass, .ssa) file to edit its text and timing."
            actions={
              <Button variant="primary" icon="folder_open" disabled={state.busy !== null} onClick={() => void editor.openSubtitlesDialog()}>
                Open subtitles
              </Button>
            }
          />
        ) : (
          <>
            <FindBar editor={editor} state={state} />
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
          </>
        )}
      </PageBody>
      <StatusFooter status={status} tone={state.dirty ? "warning" : "neutral"} />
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
