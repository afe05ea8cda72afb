// The editing toolbar: history, blocks and formatting. The formatting buttons keep the cursor
// where it is, so that with a text cell focused they apply to its selected characters.
import { memo, useState, type MouseEvent } from "react";
import { ColourPicker, IconButton, Popover } from "../../shell/kit";
import { colourInText, toggleStyleInText } from "./blockEdits";
import type { SubtitleEditorStore } from "./editorStore";
import type { FormattingDialect, FormattingProperty } from "../formatting";
import { textCellFocus } from "./textCellFocus";

/** The video's own buttons: the panel's visibility and the subtitle tracks it offers (none for a subtitle-only document). */
export interface ToolbarVideo {
  shown: boolean;
  setShown: (shown: boolean) => void;
  tracks: number;
  openTracks: () => void;
}

export interface EditorToolbarProps {
  editor: SubtitleEditorStore;
  canUndo: boolean;
  canRedo: boolean;
  /** The number of selected blocks. */
  selected: number;
  dialect: FormattingDialect;
  onShift: () => void;
  video: ToolbarVideo | null;
}

const keepFocus = (event: MouseEvent) => {
  // A colour input must take the press to open its picker.
  if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
};

function Divider() {
  return <span aria-hidden="true" className="mx-1 h-5 w-px bg-slate-200 dark:bg-slate-700" />;
}

/** Drawn again only when what it shows changes, not on every edit of a text. */
export const EditorToolbar = memo(function EditorToolbar({ editor, canUndo, canRedo, selected, dialect, onShift, video }: EditorToolbarProps) {
  const [colourOpen, setColourOpen] = useState(false);

  const format = (property: FormattingProperty) => {
    const cell = textCellFocus.current();
    if (cell) cell.restyle((text, range) => toggleStyleInText(text, dialect, property, range));
    else editor.toggleStyle(property);
  };
  const colour = (value: string | null) => {
    const cell = textCellFocus.current();
    if (cell) cell.restyle((text, range) => colourInText(text, dialect, value, range));
    else editor.setColour(value);
    setColourOpen(false);
  };

  return (
    <div className="flex flex-wrap items-center gap-1" role="toolbar" aria-label="Editing">
      <IconButton icon="undo" label="Undo (Ctrl+Z)" disabled={!canUndo} onClick={editor.undo} />
      <IconButton icon="redo" label="Redo (Ctrl+Y)" disabled={!canRedo} onClick={editor.redo} />
      <Divider />
      <IconButton icon="add" label="New subtitle at the playhead" onClick={() => editor.newBlock()} />
      <IconButton icon="call_split" label="Split at the playhead" disabled={selected !== 1} onClick={() => editor.split()} />
      <IconButton icon="call_merge" label="Merge the selected subtitles" disabled={selected < 2} onClick={() => editor.merge()} />
      <IconButton icon="delete" label="Delete the selected subtitles" disabled={selected === 0} onClick={() => editor.deleteSelected()} />
      <IconButton icon="swap_horiz" label="Shift the selected subtitles…" disabled={selected === 0} onClick={onShift} />
      <Divider />
      <IconButton icon="format_bold" label="Bold (Ctrl+B)" disabled={selected === 0} onMouseDown={keepFocus} onClick={() => format("bold")} />
      <IconButton icon="format_italic" label="Italic (Ctrl+I)" disabled={selected === 0} onMouseDown={keepFocus} onClick={() => format("italic")} />
      <IconButton icon="format_underlined" label="Underline (Ctrl+U)" disabled={selected === 0} onMouseDown={keepFocus} onClick={() => format("underline")} />
      <Popover
        open={colourOpen}
        onClose={() => setColourOpen(false)}
        trigger={<IconButton icon="format_color_text" label="Colour" disabled={selected === 0} onMouseDown={keepFocus} onClick={() => setColourOpen((open) => !open)} />}
      >
        <div onMouseDown={keepFocus}>
          <ColourPicker value={null} clearable onChange={colour} />
        </div>
      </Popover>
      {video && (
        <>
          <Divider />
          <IconButton icon="subtitles" label="Subtitle tracks of the video…" disabled={video.tracks === 0} onClick={video.openTracks} />
          <IconButton icon={video.shown ? "videocam_off" : "videocam"} label={video.shown ? "Hide video" : "Show video"} onClick={() => video.setShown(!video.shown)} />
        </>
      )}
    </div>
  );
});
