import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { ASS_SOURCE_CHANGED_MESSAGE } from "../assSourceMap";
import { forgetSourceTexts } from "../subtitleFile";
import { ASS_LINES } from "../testFixtures";
import { discardText, discardToOpenText, SubtitleEditorStore } from "./editorStore";
import { memoryStorage, numberedBlocks, srtInExportForm } from "./editorTestSupport";
import { SubtitleEditorScreen } from "./SubtitleEditorScreen";

const DIR = "/home/tester/subs";
const MOVIE = `${DIR}/movie.srt`;
const OTHER = `${DIR}/other.srt`;
const EPISODE = `${DIR}/episode.ass`;

let host: MockBridge;
let storage: ReturnType<typeof memoryStorage>;
let tasks: TaskRegistry;
let editor: SubtitleEditorStore;
let navigate: NavigateFunction;

beforeEach(() => {
  host = new MockBridge().install();
  host.fs.mkdir(DIR, true);
  host.fs.seed(MOVIE, srtInExportForm(numberedBlocks(3)));
  host.fs.seed(OTHER, srtInExportForm(numberedBlocks(2)));
  host.fs.seed(EPISODE, ASS_LINES.join("\r\n"));
  forgetSourceTexts();
  storage = memoryStorage();
  tasks = new TaskRegistry();
  editor = new SubtitleEditorStore({ storage, tasks });
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

function Navigator() {
  navigate = useNavigate();
  return null;
}

async function flush() {
  await act(async () => settle());
}

async function showEditor(state: unknown = null) {
  render(
    <MemoryRouter initialEntries={[{ pathname: "/edit", state }]}>
      <Navigator />
      <Routes>
        <Route path="/edit" element={<SubtitleEditorScreen editor={editor} />} />
        <Route path="/" element={<h1>Dashboard</h1>} />
      </Routes>
    </MemoryRouter>,
  );
  await flush();
}

async function go(path: string, state?: unknown) {
  await act(async () => {
    navigate(path, { state });
    await settle();
  });
}

const rows = () => screen.queryAllByRole("row").filter((row) => row.hasAttribute("data-block-id"));
const rowTexts = () => rows().map((row) => (within(row).getByLabelText("Text") as HTMLTextAreaElement).value);
const textCell = (i: number) => within(rows()[i]).getByLabelText("Text") as HTMLTextAreaElement;
const asked = () => host.dialogsShown.filter((dialog) => dialog.kind === "ask").map((dialog) => dialog.args.text);
const taskKeys = () => [...tasks.getTasks().keys()];

async function typeText(i: number, text: string) {
  const cell = textCell(i);
  await act(async () => {
    fireEvent.focus(cell);
    fireEvent.change(cell, { target: { value: text } });
    fireEvent.blur(cell);
    await settle();
  });
}

async function key(target: Element | Document, init: KeyboardEventInit) {
  await act(async () => {
    fireEvent.keyDown(target, init);
    await settle();
  });
}

describe("opening and coming back", () => {
  test("a subtitle path from the open-request router fills the table", async () => {
    await showEditor({ openSubtitle: MOVIE });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Edit Subtitles");
    expect(rowTexts()).toEqual(["Line 1", "Line 2", "Line 3"]);
    expect(screen.getByText("movie.srt")).toBeTruthy();
    expect(screen.getByText("All changes saved")).toBeTruthy();
  });

  test("leaving with unsaved edits and coming back restores the blocks and the unsaved mark; another file then asks first", async () => {
    await showEditor({ openSubtitle: MOVIE });
    await typeText(1, "Edited");
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    await go("/");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Dashboard");
    await go("/edit");
    expect(rowTexts()).toEqual(["Line 1", "Edited", "Line 3"]);
    expect(screen.getByText("Unsaved changes")).toBeTruthy();

    host.scriptDialog("ask", false);
    await go("/edit", { openSubtitle: OTHER });
    expect(asked()).toEqual([discardToOpenText("movie.srt", "other.srt")]);
    expect(rowTexts()).toEqual(["Line 1", "Edited", "Line 3"]);

    host.scriptDialog("ask", true);
    await go("/edit", { openSubtitle: OTHER });
    expect(rowTexts()).toEqual(["Line 1", "Line 2"]);
    expect(screen.queryByText("Unsaved changes")).toBeNull();
  });

  test("after a reload of the page the session's blocks come back with the unsaved mark", async () => {
    await showEditor({ openSubtitle: MOVIE });
    await typeText(0, "Before the reload");
    await go("/");
    // A fresh page: a new store over the same session storage.
    editor = new SubtitleEditorStore({ storage, tasks: new TaskRegistry() });
    await go("/edit");
    expect(rowTexts()).toEqual(["Before the reload", "Line 2", "Line 3"]);
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
  });
});

describe("the unsaved task", () => {
  test("starts with the first edit and ends on save, on discarding for another file and on Clear file", async () => {
    await showEditor({ openSubtitle: MOVIE });
    expect(taskKeys()).toEqual([]);
    await typeText(0, "One");
    expect([...tasks.getTasks()].map(([k, task]) => [k, task.label])).toEqual([[`unsaved:${MOVIE}`, "Unsaved changes in movie.srt"]]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    expect(taskKeys()).toEqual([]);
    expect(host.fs.text(MOVIE)).toContain("\nOne\n");

    await typeText(0, "Two");
    host.scriptDialog("ask", true);
    await go("/edit", { openSubtitle: OTHER });
    expect(taskKeys()).toEqual([]);

    await typeText(0, "Three");
    expect(taskKeys()).toEqual([`unsaved:${OTHER}`]);
    host.scriptDialog("ask", true);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Clear file" }));
      await settle();
    });
    expect(asked().at(-1)).toBe(discardText("other.srt"));
    expect(taskKeys()).toEqual([]);
    expect(screen.getByText("No file open")).toBeTruthy();
    expect(storage.values.size).toBe(0);
  });
});

describe("the unsaved mark while typing", () => {
  const change = async (cell: HTMLTextAreaElement, value: string) => {
    await act(async () => {
      fireEvent.change(cell, { target: { value } });
      await settle();
    });
  };

  test("the first keystroke marks the document unsaved before the cell is left; typing it back clears the mark", async () => {
    await showEditor({ openSubtitle: MOVIE });
    const cell = textCell(0);
    await act(async () => {
      fireEvent.focus(cell);
      await settle();
    });
    expect(screen.getByText("All changes saved")).toBeTruthy();
    await change(cell, "Line 1x");
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    expect(screen.queryByText("All changes saved")).toBeNull();
    expect(taskKeys()).toEqual([`unsaved:${MOVIE}`]);
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false);
    await change(cell, "Line 1");
    expect(screen.getByText("All changes saved")).toBeTruthy();
    expect(taskKeys()).toEqual([]);
    await change(cell, "Line one");
    await act(async () => {
      fireEvent.blur(cell);
      await settle();
    });
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
    expect(rowTexts()[0]).toBe("Line one");
  });
});

describe("saving ASS files", () => {
  test("an edit is written into its own line and every other line stays", async () => {
    await showEditor({ openSubtitle: EPISODE });
    await typeText(2, "New words");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    const lines = ASS_LINES.slice();
    lines[16] = "Dialogue: 0,0:00:07.00,0:00:09.00,Default,,0,0,0,,New words";
    expect(host.fs.text(EPISODE)).toBe(lines.join("\r\n"));
    expect(screen.getByText("All changes saved")).toBeTruthy();
  });

  test("a source that changed shows Failed to save subtitles and writes nothing", async () => {
    await showEditor({ openSubtitle: EPISODE });
    await typeText(0, "Mine");
    forgetSourceTexts();
    const changed = ASS_LINES.join("\r\n").replace("there", "here");
    host.fs.seed(EPISODE, changed);
    host.fs.journal.length = 0;
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    expect(host.dialogsShown.filter((dialog) => dialog.kind === "message").map((dialog) => [dialog.args.title, dialog.args.text])).toEqual([
      ["Failed to save subtitles", ASS_SOURCE_CHANGED_MESSAGE],
    ]);
    expect(host.fs.journal.filter((entry) => /^(writeText|rename)/.test(entry))).toEqual([]);
    expect(host.fs.text(EPISODE)).toBe(changed);
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
  });
});

describe("what an ASS file shows", () => {
  test("every dialogue line is a row, signs of digits and punctuation included; karaoke lines are counted in the footer", async () => {
    const SONGS = `${DIR}/songs.ass`;
    const dialogue = (start: string, style: string, text: string) => `Dialogue: 0,0:00:${start}.00,0:00:${start}.90,${style},,0,0,0,,${text}`;
    host.fs.seed(
      SONGS,
      [
        ...ASS_LINES.slice(0, 10),
        dialogue("01", "Default", "- Harbour letter,\\N- Déjà leaves?"),
        dialogue("02", "Sign", "{\\pos(320,50)\\fad(200,200)}42!"),
        dialogue("03", "Sign", "{\\an8}1984..."),
        dialogue("04", "Song", "{\\k20}Ka{\\k30}ra{\\k25}o{\\k40}ke"),
        dialogue("05", "Song", "{\\kf50}Sing {\\kf40}along"),
        dialogue("06", "Sign", "{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}"),
        dialogue("07", "Sign", "{\\an8\\pos(320,50)}{\\fad(200,200)}\\N"),
        "Dialogue: 0,0:00:08.00,0:00:08.90,Default,,0,0,0,fx,Glow",
        "Comment: 0,0:00:09.00,0:00:09.90,Default,,0,0,0,,A note",
        dialogue("10", "Default", "Last words"),
      ].join("\r\n"),
    );
    await showEditor({ openSubtitle: SONGS });
    expect(rowTexts()).toEqual(["- Harbour letter,\n- Déjà leaves?", "42!", "1984...", "Last words"]);
    expect(screen.getByText("4 subtitles · 2 karaoke lines not shown")).toBeTruthy();
  });

  test("a file without karaoke counts only its subtitles", async () => {
    await showEditor({ openSubtitle: MOVIE });
    expect(screen.getByText("3 subtitles")).toBeTruthy();
  });
});

describe("the keyboard", () => {
  test("shortcuts are ignored while a dialog is open", async () => {
    await showEditor({ openSubtitle: MOVIE });
    fireEvent.mouseDown(rows()[0]);
    await flush();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Shift the selected subtitles…" }));
      await settle();
    });
    expect(screen.getByRole("dialog", { name: "Shift 1 subtitle" })).toBeTruthy();
    await key(document.body, { key: "Delete" });
    await key(document.body, { key: "ArrowRight", altKey: true });
    await key(document.body, { key: "a", ctrlKey: true });
    expect(rowTexts()).toEqual(["Line 1", "Line 2", "Line 3"]);
    expect(editor.getSnapshot().selection.ids.size).toBe(1);
    expect(editor.getSnapshot().blocks[0].startTime).toBe(1);

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      await settle();
    });
    await key(document.body, { key: "ArrowRight", altKey: true, shiftKey: true });
    expect(editor.getSnapshot().blocks[0].startTime).toBe(2);
    await key(document.body, { key: "Delete" });
    expect(rowTexts()).toEqual(["Line 2", "Line 3"]);
    await key(document.body, { key: "z", ctrlKey: true });
    expect(rowTexts()).toEqual(["Line 1", "Line 2", "Line 3"]);
  });

  test("Ctrl+S inside a text cell saves what was typed there", async () => {
    await showEditor({ openSubtitle: MOVIE });
    const before = host.fs.text(MOVIE)!;
    const cell = textCell(2);
    await act(async () => {
      cell.focus();
      fireEvent.change(cell, { target: { value: "Typed, not yet left" } });
      await settle();
    });
    await key(cell, { key: "s", ctrlKey: true });
    expect(host.fs.text(MOVIE)).toBe(before.replace("Line 3", "Typed, not yet left"));
    expect(taskKeys()).toEqual([]);
  });

  test("Up and Down in a time cell step by 0.1 s at once; an end before the start shows the stored value again", async () => {
    await showEditor({ openSubtitle: MOVIE });
    const start = within(rows()[0]).getByLabelText("Start") as HTMLInputElement;
    await act(async () => {
      start.focus();
      await settle();
    });
    await key(start, { key: "ArrowUp" });
    await key(start, { key: "ArrowUp", shiftKey: true });
    expect(start.value).toBe("00:00:02,100");
    const end = within(rows()[0]).getByLabelText("End") as HTMLInputElement;
    await act(async () => {
      end.focus();
      fireEvent.change(end, { target: { value: "0:00:01" } });
      fireEvent.blur(end);
      await settle();
    });
    expect(end.value).toBe("00:00:03,000");
  });

  test("Enter puts the cursor at the end of the focused block's text; Ctrl+B there makes its selection bold", async () => {
    await showEditor({ openSubtitle: MOVIE });
    await key(document.body, { key: "ArrowDown" });
    await key(document.body, { key: "ArrowDown" });
    await key(document.body, { key: "Enter" });
    const cell = textCell(1);
    expect(document.activeElement).toBe(cell);
    expect(cell.selectionStart).toBe("Line 2".length);
    cell.setSelectionRange(0, 4);
    await key(cell, { key: "b", ctrlKey: true });
    expect(rowTexts()[1]).toBe("<b>Line</b> 2");
  });
});

describe("find, replace and the table", () => {
  test("the search filters the rows and Replace all reports", async () => {
    await showEditor({ openSubtitle: MOVIE });
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Find"), { target: { value: "line 3" } });
      await settle();
    });
    expect(rowTexts()).toEqual(["Line 3"]);
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Replace with"), { target: { value: "Last" } });
      fireEvent.click(screen.getByRole("button", { name: "Replace all" }));
      await settle();
    });
    expect(screen.getByText("Replaced 1 match")).toBeTruthy();
  });

  test("hints show beside the blocks", async () => {
    host.fs.seed(MOVIE, "1\n00:00:01,000 --> 00:00:03,500\nFirst\n\n2\n00:00:03,000 --> 00:00:03,500\nFar too many words for half a second\n");
    await showEditor({ openSubtitle: MOVIE });
    expect(screen.getByText("Overlaps the next subtitle by 0.50 s")).toBeTruthy();
    expect(screen.getByText("Hard to read in time: 72 characters per second")).toBeTruthy();
  });

  test("only the rows in view and the overscan are drawn for a long document", async () => {
    host.fs.seed(MOVIE, srtInExportForm(numberedBlocks(2000)));
    await showEditor({ openSubtitle: MOVIE });
    expect(rows().length).toBeGreaterThan(8);
    expect(rows().length).toBeLessThan(60);
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("2000");
  });

  test("Export asks for the format, then where to write it", async () => {
    await showEditor({ openSubtitle: MOVIE });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Export" }));
      await settle();
    });
    const dialog = screen.getByRole("dialog", { name: "Export subtitles" });
    expect(within(dialog).getByText("WebVTT — for web videos")).toBeTruthy();
    host.scriptDialog("save", `${DIR}/movie.vtt`);
    await act(async () => {
      fireEvent.click(within(dialog).getByText("VTT"));
      await settle();
    });
    expect(host.fs.text(`${DIR}/movie.vtt`)).toMatch(/^WEBVTT\n/);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
