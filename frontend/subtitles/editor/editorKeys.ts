// The editor's keyboard shortcuts as data: a key press and where it happened in, a command out.
// Shortcuts are ignored while a dialog is open; inside text fields only Ctrl+S counts, so that
// typing, the fields' own undo and their caret keys are left alone.
import type { FormattingProperty } from "../formatting";

export type EditorCommand =
  | { kind: "save" }
  | { kind: "format"; property: FormattingProperty }
  | { kind: "selectAll" }
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "shift"; seconds: number }
  | { kind: "togglePlay" }
  | { kind: "seek"; seconds: number }
  | { kind: "delete" }
  | { kind: "startAtPlayhead" }
  | { kind: "endAtPlayhead" }
  | { kind: "clearSelection" }
  | { kind: "moveFocus"; delta: number; extend: boolean }
  | { kind: "editText" };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  /** A dialog or popover of the page, or a question box, is open. */
  dialogOpen: boolean;
  /** The key went to an input, a text area, a select or editable content. */
  inTextField: boolean;
  /** The key went to a button, which takes Space and Enter itself. */
  onButton?: boolean;
}

/** Alt+Left/Right move the selection by this much; with Shift ten times as far. */
export const NUDGE_SECONDS = 0.1;
/** J, L and the arrows seek this far. */
export const SEEK_SECONDS = 5;

const FORMAT_KEYS: Record<string, FormattingProperty> = { b: "bold", i: "italic", u: "underline" };

function withCommandKey(key: string, shift: boolean): EditorCommand | null {
  if (key === "s") return { kind: "save" };
  if (key in FORMAT_KEYS && !shift) return { kind: "format", property: FORMAT_KEYS[key] };
  if (key === "a" && !shift) return { kind: "selectAll" };
  if (key === "z") return shift ? { kind: "redo" } : { kind: "undo" };
  if (key === "y") return { kind: "redo" };
  return null;
}

function plainKey(press: KeyPress, onButton: boolean): EditorCommand | null {
  switch (press.key) {
    case " ":
      return onButton ? null : { kind: "togglePlay" };
    case "j":
    case "J":
    case "ArrowLeft":
      return { kind: "seek", seconds: -SEEK_SECONDS };
    case "l":
    case "L":
    case "ArrowRight":
      return { kind: "seek", seconds: SEEK_SECONDS };
    case "Delete":
    case "Backspace":
      return { kind: "delete" };
    case "[":
      return { kind: "startAtPlayhead" };
    case "]":
      return { kind: "endAtPlayhead" };
    case "Escape":
      return { kind: "clearSelection" };
    case "ArrowUp":
      return { kind: "moveFocus", delta: -1, extend: press.shiftKey };
    case "ArrowDown":
      return { kind: "moveFocus", delta: 1, extend: press.shiftKey };
    case "Enter":
      return onButton ? null : { kind: "editText" };
    default:
      return null;
  }
}

/** The command of a key press, or null when the editor leaves the key alone. */
export function editorShortcut(press: KeyPress, context: KeyContext): EditorCommand | null {
  if (context.dialogOpen) return null;
  const commandKey = press.ctrlKey || press.metaKey;
  if (commandKey && !press.altKey) {
    const command = withCommandKey(press.key.toLowerCase(), press.shiftKey);
    if (command === null) return null;
    return context.inTextField && command.kind !== "save" ? null : command;
  }
  if (context.inTextField || commandKey) return null;
  if (press.altKey) {
    if (press.key !== "ArrowLeft" && press.key !== "ArrowRight") return null;
    const seconds = (press.shiftKey ? 10 : 1) * NUDGE_SECONDS;
    return { kind: "shift", seconds: press.key === "ArrowLeft" ? -seconds : seconds };
  }
  return plainKey(press, context.onButton === true);
}

/** Whether a key's target is a place where the user types. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = (target as HTMLInputElement).type;
  return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"].includes(type);
}
