// The editor's keyboard shortcuts while the screen is shown: the document's commands and the
// player's (play or pause, seeking).
import { useEffect, useRef } from "react";
import { editorShortcut, isTextField, type EditorCommand } from "./editorKeys";
import type { EditorPlayer } from "./editorPlayer";
import type { SubtitleEditorStore } from "./editorStore";

export type ShortcutHandlers = { [K in EditorCommand["kind"]]?: (command: Extract<EditorCommand, { kind: K }>) => void };

/** A dialog of the page (modal or popover) or a question box of the editor is open. */
export function dialogIsOpen(editor: SubtitleEditorStore): boolean {
  return editor.isAsking() || document.querySelector('[role="dialog"]') !== null;
}

/** Leaves the focused cell, so that what was typed there counts before a save. */
export function leaveFocusedField(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && isTextField(active)) active.blur();
}

/** The handlers for the commands the document store carries out itself. */
export function documentShortcuts(editor: SubtitleEditorStore): ShortcutHandlers {
  return {
    save: () => {
      leaveFocusedField();
      void editor.save();
    },
    format: ({ property }) => editor.toggleStyle(property),
    selectAll: () => editor.selectAll(),
    undo: () => editor.undo(),
    redo: () => editor.redo(),
    shift: ({ seconds }) => editor.shiftSelection(seconds),
    delete: () => editor.deleteSelected(),
    startAtPlayhead: () => editor.startAtPlayhead(),
    endAtPlayhead: () => editor.endAtPlayhead(),
    clearSelection: () => editor.clearSelection(),
    moveFocus: ({ delta, extend }) => editor.moveFocus(delta, extend),
    editText: () => editor.editFocusedText(),
  };
}

/** Space plays or pauses; J, L and the arrows seek within the time line. */
export function playerShortcuts(player: EditorPlayer): ShortcutHandlers {
  return {
    togglePlay: () => player.togglePlay(),
    seek: ({ seconds }) => player.seekBy(seconds),
  };
}

export function useEditorShortcuts(editor: SubtitleEditorStore, handlers: ShortcutHandlers): void {
  const current = useRef(handlers);
  current.current = handlers;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const target = event.target;
      const command = editorShortcut(event, {
        dialogOpen: dialogIsOpen(editor),
        inTextField: isTextField(target),
        onButton: target instanceof HTMLElement && target.closest("button") !== null,
      });
      if (command === null) return;
      const handler = current.current[command.kind] as ((command: EditorCommand) => void) | undefined;
      if (!handler) return;
      event.preventDefault();
      handler(command);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [editor]);
}
