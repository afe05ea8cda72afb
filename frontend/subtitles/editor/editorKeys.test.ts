// @vitest-environment node
import { describe, expect, test } from "vitest";
import { editorShortcut, type EditorCommand, type KeyContext, type KeyPress } from "./editorKeys";

const press = (key: string, modifiers: Partial<KeyPress> = {}): KeyPress => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...modifiers });
const TABLE: KeyContext = { dialogOpen: false, inTextField: false };
const TEXT: KeyContext = { dialogOpen: false, inTextField: true };
const DIALOG: KeyContext = { dialogOpen: true, inTextField: false };

describe("shortcuts", () => {
  test.each<[string, KeyPress, KeyContext, EditorCommand | null]>([
    ["Ctrl+S saves", press("s", { ctrlKey: true }), TABLE, { kind: "save" }],
    ["Cmd+S saves", press("s", { metaKey: true }), TABLE, { kind: "save" }],
    ["Ctrl+S saves inside a text field", press("s", { ctrlKey: true }), TEXT, { kind: "save" }],
    ["Ctrl+S does nothing while a dialog is open", press("s", { ctrlKey: true }), DIALOG, null],
    ["Ctrl+B toggles bold", press("b", { ctrlKey: true }), TABLE, { kind: "format", property: "bold" }],
    ["Ctrl+I toggles italic", press("i", { ctrlKey: true }), TABLE, { kind: "format", property: "italic" }],
    ["Ctrl+U toggles underline", press("u", { ctrlKey: true }), TABLE, { kind: "format", property: "underline" }],
    ["Ctrl+B in a text field is the field's own", press("b", { ctrlKey: true }), TEXT, null],
    ["Ctrl+A selects all", press("a", { ctrlKey: true }), TABLE, { kind: "selectAll" }],
    ["Ctrl+A in a text field selects its text", press("a", { ctrlKey: true }), TEXT, null],
    ["Ctrl+Z undoes", press("z", { ctrlKey: true }), TABLE, { kind: "undo" }],
    ["Ctrl+Y redoes", press("y", { ctrlKey: true }), TABLE, { kind: "redo" }],
    ["Ctrl+Shift+Z redoes", press("Z", { ctrlKey: true, shiftKey: true }), TABLE, { kind: "redo" }],
    ["Ctrl+Z in a text field is the field's own undo", press("z", { ctrlKey: true }), TEXT, null],
    ["Ctrl+Z while a dialog is open does nothing", press("z", { ctrlKey: true }), DIALOG, null],
    ["Alt+Left shifts 0.1 s earlier", press("ArrowLeft", { altKey: true }), TABLE, { kind: "shift", seconds: -0.1 }],
    ["Alt+Shift+Right shifts 1 s later", press("ArrowRight", { altKey: true, shiftKey: true }), TABLE, { kind: "shift", seconds: 1 }],
    ["Alt+Left in a text field moves the caret", press("ArrowLeft", { altKey: true }), TEXT, null],
    ["Space plays or pauses", press(" "), TABLE, { kind: "togglePlay" }],
    ["Space on a button is the button's", press(" "), { ...TABLE, onButton: true }, null],
    ["J seeks back", press("j"), TABLE, { kind: "seek", seconds: -5 }],
    ["Left seeks back", press("ArrowLeft"), TABLE, { kind: "seek", seconds: -5 }],
    ["L seeks forward", press("l"), TABLE, { kind: "seek", seconds: 5 }],
    ["Right seeks forward", press("ArrowRight"), TABLE, { kind: "seek", seconds: 5 }],
    ["Delete deletes", press("Delete"), TABLE, { kind: "delete" }],
    ["Backspace deletes", press("Backspace"), TABLE, { kind: "delete" }],
    ["Backspace in a text field deletes a character", press("Backspace"), TEXT, null],
    ["Delete while a dialog is open does nothing", press("Delete"), DIALOG, null],
    ["[ sets the start", press("["), TABLE, { kind: "startAtPlayhead" }],
    ["] sets the end", press("]"), TABLE, { kind: "endAtPlayhead" }],
    ["Escape clears the selection", press("Escape"), TABLE, { kind: "clearSelection" }],
    ["Down moves the focus", press("ArrowDown"), TABLE, { kind: "moveFocus", delta: 1, extend: false }],
    ["Shift+Up extends", press("ArrowUp", { shiftKey: true }), TABLE, { kind: "moveFocus", delta: -1, extend: true }],
    ["Enter edits the text", press("Enter"), TABLE, { kind: "editText" }],
    ["Enter on a button is the button's", press("Enter"), { ...TABLE, onButton: true }, null],
    ["Ctrl+Alt+S (AltGr) is nothing", press("s", { ctrlKey: true, altKey: true }), TABLE, null],
    ["a letter without a command key in a table is nothing", press("x"), TABLE, null],
  ])("%s", (_, key, context, command) => {
    expect(editorShortcut(key, context)).toEqual(command);
  });
});
