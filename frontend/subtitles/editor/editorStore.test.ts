// @vitest-environment node
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { ASS_SOURCE_CHANGED_MESSAGE } from "../assSourceMap";
import { forgetSourceTexts } from "../subtitleFile";
import { ASS_LINES } from "../testFixtures";
import { blockIndexOf, buildBlockIndex } from "./blockIndex";
import { subtitleOnlyRecord } from "./documentRecord";
import { OLD_SESSION_KEYS, RESTORE_FAILED_LOG, SESSION_KEYS } from "./editorSession";
import { canSave, discardText, discardToOpenText, SubtitleEditorStore } from "./editorStore";
import { memoryStorage, numberedBlocks, srtInExportForm } from "./editorTestSupport";

const DIR = "/home/tester/subs";
const MOVIE = `${DIR}/movie.srt`;
const OTHER = `${DIR}/other.srt`;
const EPISODE = `${DIR}/episode.ass`;

let host: MockBridge;
let storage: ReturnType<typeof memoryStorage>;
let tasks: TaskRegistry;
let editor: SubtitleEditorStore;
let keys = 0;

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

const state = () => editor.getSnapshot();
const texts = () => state().blocks.map((block) => block.text);
const open = (path: string) => editor.enter({ openSubtitle: path }, `key-${++keys}`);
const questions = () => host.dialogsShown.filter((dialog) => dialog.kind === "ask").map((dialog) => dialog.args.text);
const messages = () => host.dialogsShown.filter((dialog) => dialog.kind === "message").map((dialog) => [dialog.args.title, dialog.args.text]);
const taskLabels = () => [...tasks.getTasks()].map(([key, task]) => `${key} | ${task.label}`);
const firstId = () => state().blocks[0].id;

describe("opening", () => {
  test("a subtitle path opens the file against a subtitle-only record, saved, and the session follows", async () => {
    storage.setItem(OLD_SESSION_KEYS[0], "[]");
    await open(MOVIE);
    expect(texts()).toEqual(["Line 1", "Line 2", "Line 3"]);
    expect(state().document?.media.info).toMatchObject({ path: MOVIE, filename: "movie.srt", format: "subtitle-only", duration: 10 });
    expect(state().document?.source).toEqual({ path: MOVIE, type: "file" });
    expect(state().dirty).toBe(false);
    expect(canSave(state())).toBe(false);
    expect(storage.values.has(OLD_SESSION_KEYS[0])).toBe(false);
    expect(storage.values.get(SESSION_KEYS.loadedSubtitlePath)).toBe(MOVIE);
    expect(storage.values.get(SESSION_KEYS.loadedSubtitleType)).toBe("file");
    expect(storage.values.get(SESSION_KEYS.unsaved)).toBe("false");
  });

  test("the blocks reach the session 500 ms after the last change, and at once when the screen closes", async () => {
    await open(MOVIE);
    await host.clock.advance(500);
    editor.setText(firstId(), "Edited", undefined);
    await host.clock.advance(300);
    editor.setText(firstId(), "Edited twice", undefined);
    await host.clock.advance(499);
    expect(storage.values.get(SESSION_KEYS.subtitles)).not.toContain("Edited");
    await host.clock.advance(1);
    expect(JSON.parse(storage.values.get(SESSION_KEYS.subtitles)!)[0].text).toBe("Edited twice");
    editor.setText(firstId(), "On close", undefined);
    editor.leave();
    expect(JSON.parse(storage.values.get(SESSION_KEYS.subtitles)!)[0].text).toBe("On close");
    expect(storage.values.get(SESSION_KEYS.unsaved)).toBe("true");
  });

  test("a navigation state is handled once per history entry", async () => {
    await editor.enter({ openSubtitle: MOVIE }, "entry-1");
    editor.setText(firstId(), "Edited", undefined);
    await editor.enter({ openSubtitle: MOVIE }, "entry-1");
    expect(questions()).toEqual([]);
    expect(texts()[0]).toBe("Edited");
  });

  test.each<[string, boolean, string[]]>([
    ["refusing keeps the edited document", false, ["Edited", "Line 2", "Line 3"]],
    ["agreeing opens the other file", true, ["Line 1", "Line 2"]],
  ])("another file over unsaved edits asks first: %s", async (_, answer, expected) => {
    await open(MOVIE);
    editor.setText(firstId(), "Edited", undefined);
    host.scriptDialog("ask", answer);
    await open(OTHER);
    expect(questions()).toEqual([discardToOpenText("movie.srt", "other.srt")]);
    expect(host.dialogsShown.find((dialog) => dialog.kind === "ask")?.args).toMatchObject({ title: "Discard unsaved changes?", okLabel: "Discard" });
    expect(texts()).toEqual(expected);
    expect(taskLabels()).toEqual(answer ? [] : [`unsaved:${MOVIE} | Unsaved changes in movie.srt`]);
  });

  test("a media record is shown with its blocks and file", async () => {
    const blocks = numberedBlocks(2).reverse();
    await editor.enter({ videoFile: subtitleOnlyRecord(OTHER, blocks), subtitles: blocks, subtitleFile: OTHER }, "k");
    expect(texts()).toEqual(["Line 1", "Line 2"]);
    expect(state().document?.source).toEqual({ path: OTHER, type: "file" });
  });

  test("a file that cannot be read shows the failure and leaves the document as it was", async () => {
    await open(MOVIE);
    await open(`${DIR}/missing.srt`);
    expect(messages()).toEqual([["Failed to open subtitle file", "No such file or directory (os error 2)"]]);
    expect(texts()).toEqual(["Line 1", "Line 2", "Line 3"]);
  });

  test("after a reload the session's document comes back with its unsaved mark and task", async () => {
    await open(MOVIE);
    editor.setText(firstId(), "Edited", undefined);
    editor.leave();
    const reloaded = new SubtitleEditorStore({ storage, tasks: new TaskRegistry() });
    await reloaded.enter(null, null);
    expect(reloaded.getSnapshot().blocks.map((block) => block.text)).toEqual(["Edited", "Line 2", "Line 3"]);
    expect(reloaded.getSnapshot().dirty).toBe(true);
    reloaded.undo();
    expect(reloaded.getSnapshot().dirty).toBe(true);
  });

  test("a session that cannot be read is logged and ignored", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    storage.setItem(SESSION_KEYS.subtitles, "{broken");
    await editor.enter(null, null);
    expect(state().document).toBeNull();
    expect(error).toHaveBeenCalledWith(RESTORE_FAILED_LOG, expect.anything());
  });
});

describe("the unsaved task", () => {
  test("starts with the first edit and ends on save", async () => {
    await open(MOVIE);
    expect(taskLabels()).toEqual([]);
    editor.setText(firstId(), "Edited", undefined);
    editor.setText(firstId(), "Edited again", undefined);
    expect(taskLabels()).toEqual([`unsaved:${MOVIE} | Unsaved changes in movie.srt`]);
    expect(await editor.save()).toBe(true);
    expect(taskLabels()).toEqual([]);
    expect(state().dirty).toBe(false);
  });

  test("ends when the edits are discarded by Clear file, which also empties the session", async () => {
    await open(MOVIE);
    editor.setText(firstId(), "Edited", undefined);
    host.scriptDialog("ask", false);
    await editor.clearFile();
    expect(state().document).not.toBeNull();
    host.scriptDialog("ask", true);
    await editor.clearFile();
    expect(questions()).toEqual([discardText("movie.srt"), discardText("movie.srt")]);
    expect(state().document).toBeNull();
    expect(taskLabels()).toEqual([]);
    expect(storage.values.size).toBe(0);
  });

  test("ends when undo returns to the saved state", async () => {
    await open(MOVIE);
    editor.setText(firstId(), "Edited", undefined);
    editor.undo();
    expect(taskLabels()).toEqual([]);
  });
});

describe("edits through the store", () => {
  test("a refused time keeps the stored value and adds no history", async () => {
    await open(MOVIE);
    expect(editor.setTime(firstId(), "end", "0:00:00,500")).toBe(false);
    expect(editor.setTime(firstId(), "start", "abc")).toBe(false);
    expect(state().dirty).toBe(false);
    expect(editor.setTime(firstId(), "start", "0:00:05")).toBe(true);
    expect(state().blocks.map((block) => [block.text, block.startTime, block.endTime])[1]).toEqual(["Line 1", 5, 7]);
  });

  test("an edit of a document that was replaced meanwhile is dropped", async () => {
    await open(MOVIE);
    const generation = editor.currentGeneration();
    const id = firstId();
    await open(OTHER);
    expect(editor.setText(id, "Late", generation)).toBe(false);
    expect(texts()).toEqual(["Line 1", "Line 2"]);
  });

  test("the playhead places new blocks and split cuts", async () => {
    await open(MOVIE);
    editor.playhead.set(1.5);
    editor.newBlock();
    const added = state().blocks[1];
    expect([added.startTime, added.endTime, added.text]).toEqual([3.05, 3.95, ""]);
    expect([...state().selection.ids]).toEqual([added.id]);
    editor.clickBlock(state().blocks[0].id);
    editor.playhead.set(2.5);
    expect(editor.split()).toBe(true);
    expect(state().blocks.slice(0, 2).map((block) => [block.startTime, block.endTime])).toEqual([
      [1, 2.5],
      [2.5, 3],
    ]);
  });

  test.each<[string, (editor: SubtitleEditorStore) => unknown, boolean]>([
    ["typing", (e) => e.setText(e.getSnapshot().blocks[1].id, "Changed"), true],
    ["bold", (e) => e.toggleStyle("bold"), true],
    ["colour", (e) => e.setColour("#ff0000"), true],
    ["Replace all", (e) => (e.setFind({ term: "line" }), e.replaceAll("Row")), true],
    ["a typed time", (e) => e.setTime(e.getSnapshot().blocks[1].id, "start", "0:00:05"), false],
    ["split", (e) => (e.playhead.set(4.5), e.split()), false],
    ["delete", (e) => e.deleteSelected(), false],
  ])("the block index after %s: shared times only when only texts changed, always matching the blocks", async (_, run, shared) => {
    await open(MOVIE);
    editor.clickBlock(state().blocks[1].id);
    const before = state().blocks;
    const times = blockIndexOf(before).starts;
    run(editor);
    const after = state().blocks;
    expect(after).not.toBe(before);
    const index = blockIndexOf(after);
    expect(index.starts === times).toBe(shared);
    expect(index.blocks).toBe(after);
    expect(index.ids).toEqual(after.map((block) => block.id));
    expect([...index.starts]).toEqual(after.map((block) => block.startTime));
    expect([...index.ends]).toEqual(after.map((block) => block.endTime));
    // Undo finds the earlier list's own index again.
    editor.undo();
    expect(state().blocks).toBe(before);
    expect(blockIndexOf(state().blocks).starts).toBe(times);
  });

  // Six lines, the second long enough to span the third and fourth: the running latest end
  // stays on it across them, so a change there or beside it must carry it right.
  const SPANNED = `${DIR}/spanned.srt`;
  const spannedBlocks = () => numberedBlocks(6).map((block, i) => (i === 1 ? { ...block, endTime: 12 } : block));
  const indexFields = (blocks: Parameters<typeof buildBlockIndex>[0]) => {
    const { ids, starts, ends, reach } = blockIndexOf(blocks);
    return { ids, starts: [...starts], ends: [...ends], reach: [...reach] };
  };
  const builtFields = (blocks: Parameters<typeof buildBlockIndex>[0]) => {
    const { ids, starts, ends, reach } = buildBlockIndex(blocks);
    return { ids, starts: [...starts], ends: [...ends], reach: [...reach] };
  };

  test.each<[string, number[], number | null, string[]]>([
    ["split of the first line", [0], 1.5, ["Line", "1", "Line 2", "Line 3", "Line 4", "Line 5", "Line 6"]],
    ["split of a line inside the long line's reach", [2], 8, ["Line 1", "Line 2", "Line", "3", "Line 4", "Line 5", "Line 6"]],
    ["split of the last line", [5], 17.5, ["Line 1", "Line 2", "Line 3", "Line 4", "Line 5", "Line", "6"]],
    ["merge of the first two lines", [0, 1], null, ["Line 1 Line 2", "Line 3", "Line 4", "Line 5", "Line 6"]],
    ["merge of the long line with the one after its reach", [1, 4], null, ["Line 1", "Line 2 Line 5", "Line 3", "Line 4", "Line 6"]],
    ["merge of the last two lines", [4, 5], null, ["Line 1", "Line 2", "Line 3", "Line 4", "Line 5 Line 6"]],
  ])("the block index after a %s equals one built anew, and undo and redo bring back each list's own", async (_, positions, playhead, after) => {
    host.fs.seed(SPANNED, srtInExportForm(spannedBlocks()));
    await open(SPANNED);
    const before = state().blocks;
    const beforeIndex = indexFields(before);
    positions.forEach((position, i) => editor.clickBlock(before[position].id, { toggle: i > 0 }));
    if (playhead === null) expect(editor.merge()).toBe(true);
    else {
      editor.playhead.set(playhead);
      expect(editor.split()).toBe(true);
    }
    const edited = state().blocks;
    expect(texts()).toEqual(after);
    expect(indexFields(edited)).toEqual(builtFields(edited));
    editor.undo();
    expect(state().blocks).toBe(before);
    expect(indexFields(before)).toEqual(beforeIndex);
    expect(indexFields(before)).toEqual(builtFields(before));
    editor.redo();
    expect(state().blocks).toBe(edited);
    expect(indexFields(edited)).toEqual(builtFields(edited));
  });

  test("the search lists blocks, the selection keeps only listed ones, Replace all reports", async () => {
    await open(MOVIE);
    editor.selectAll();
    editor.setFind({ term: "line 2" });
    expect(state().listed.map((block) => block.text)).toEqual(["Line 2"]);
    expect(state().selection.ids.size).toBe(1);
    expect(editor.replaceAll("Row two")).toBe("Replaced 1 match");
    expect(editor.replaceAll("x")).toBe("Nothing to replace");
    editor.setFind({ term: "" });
    expect(texts()).toEqual(["Line 1", "Row two", "Line 3"]);
  });
});

describe("saving", () => {
  test("an SRT in the export's own form changes only the edited cue", async () => {
    await open(MOVIE);
    const before = host.fs.text(MOVIE)!;
    editor.setText(state().blocks[1].id, "Changed", undefined);
    await editor.save();
    expect(host.fs.text(MOVIE)).toBe(before.replace("Line 2", "Changed"));
  });

  test("a 1,000-cue file with a byte-order mark and CRLF keeps both; only the edit and the layout's re-wraps differ", async () => {
    const WINDOWS = `${DIR}/windows.srt`;
    const LONG = "This line of the cue runs well past the forty-two characters of a line";
    // Every fourth cue has a line the layout re-wraps; two speakers, italics and short lines stay.
    const cueText = (n: number) => [`Line ${n}`, `- Harbour letter ${n},\r\n- Déjà leaves?`, `<i>In italics ${n}</i>`, `${LONG} ${n}`][n % 4];
    const stamp = (seconds: number) => `00:${String(Math.floor(seconds / 60) % 60).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")},000`;
    const cues = Array.from({ length: 1000 }, (_, i) => `${i + 1}\r\n${stamp(i * 3)} --> ${stamp(i * 3 + 2)}\r\n${cueText(i + 1)}\r\n`);
    const original = `\uFEFF${cues.join("\r\n")}`;
    host.fs.seed(WINDOWS, original);
    await open(WINDOWS);
    editor.setText(state().blocks[499].id, "Edited", undefined);
    await editor.save();

    const saved = new TextDecoder("utf-8", { ignoreBOM: true }).decode(host.fs.readBytes(WINDOWS));
    expect(saved.startsWith("\uFEFF")).toBe(true);
    expect(saved.replace(/\r\n/g, "")).not.toContain("\n");
    // The diff, cue by cue: number and timing lines never change; the texts that do are listed.
    const cuesOf = (text: string) => text.replace(/^\uFEFF/, "").split("\r\n\r\n");
    const before = cuesOf(original);
    const after = cuesOf(saved);
    expect(after).toHaveLength(1000);
    const diff = after.flatMap((cue, i) => (cue === before[i] ? [] : [{ number: i + 1, head: cue.split("\r\n").slice(0, 2).join("|"), text: cue.split("\r\n").slice(2).join("|") }]));
    const rewrapped = Array.from({ length: 250 }, (_, i) => 4 * i + 3).filter((n) => n !== 500);
    expect(diff.map((change) => change.number)).toEqual([...rewrapped.filter((n) => n < 500), 500, ...rewrapped.filter((n) => n > 500)]);
    for (const change of diff) expect(change.head).toBe(before[change.number - 1].split("\r\n").slice(0, 2).join("|"));
    expect(diff.find((change) => change.number === 500)?.text).toBe("Edited");
    expect(diff[0].text).toBe("This line of the cue runs well past the|forty-two characters of a line 3");
  });

  test("a file without a byte-order mark and with LF line ends is saved as such", async () => {
    host.fs.seed(MOVIE, "1\n00:00:01,000 --> 00:00:02,000\nOne\n");
    await open(MOVIE);
    editor.setText(firstId(), "Two", undefined);
    await editor.save();
    expect(new TextDecoder("utf-8", { ignoreBOM: true }).decode(host.fs.readBytes(MOVIE))).toBe("1\n00:00:01,000 --> 00:00:02,000\nTwo\n");
  });

  test("an ASS file keeps its other lines", async () => {
    await open(EPISODE);
    expect(state().document?.dialect).toBe("ass");
    editor.setText(state().blocks[1].id, "Replaced line", undefined);
    await editor.save();
    const lines = ASS_LINES.slice();
    lines[15] = "Dialogue: 1,0:00:05.00,0:00:06.00,Alt,Narrator,0,0,20,,Replaced line";
    expect(host.fs.text(EPISODE)).toBe(lines.join("\r\n"));
    expect(state().dirty).toBe(false);
  });

  test("an ASS file changed on disk is not written and the failure is shown", async () => {
    await open(EPISODE);
    editor.setText(state().blocks[0].id, "Mine", undefined);
    // The page forgot the text it read, and the file changed meanwhile.
    forgetSourceTexts();
    const changed = ASS_LINES.join("\r\n").replace("Hello", "Howdy");
    host.fs.seed(EPISODE, changed);
    host.fs.journal.length = 0;
    expect(await editor.save()).toBe(false);
    expect(messages()).toEqual([["Failed to save subtitles", ASS_SOURCE_CHANGED_MESSAGE]]);
    expect(host.fs.journal.filter((entry) => entry.startsWith("writeText") || entry.startsWith("rename"))).toEqual([]);
    expect(host.fs.text(EPISODE)).toBe(changed);
    expect(state().dirty).toBe(true);
  });

  test("a document without a file asks where to save it, then keeps that file", async () => {
    const blocks = numberedBlocks(2);
    await editor.enter({ videoFile: subtitleOnlyRecord(null, blocks), subtitles: blocks }, "k");
    expect(canSave(state())).toBe(true);
    host.scriptDialog("save", `${DIR}/new.vtt`);
    expect(await editor.save()).toBe(true);
    expect(host.dialogsShown.find((dialog) => dialog.kind === "save")?.args).toEqual({
      title: "Save Subtitle File",
      defaultPath: "subtitle.srt",
      filters: [
        { name: "SubRip (SRT)", extensions: ["srt"] },
        { name: "WebVTT (VTT)", extensions: ["vtt", "webvtt"] },
        { name: "Advanced SubStation Alpha", extensions: ["ass", "ssa"] },
        { name: "Plain text", extensions: ["txt"] },
      ],
    });
    expect(host.fs.text(`${DIR}/new.vtt`)).toMatch(/^WEBVTT\n\n1\n00:00:01.000 --> 00:00:03.000\nLine 1\n/);
    expect(state().document?.source).toEqual({ path: `${DIR}/new.vtt`, type: "file" });
    expect(state().document?.media.info.filename).toBe("new.vtt");
    expect(canSave(state())).toBe(false);
  });

  test("saving ASS-tied blocks as a new ASS file reads that file again for its own identifiers", async () => {
    await open(EPISODE);
    const blocks = state().blocks;
    await editor.enter({ videoFile: subtitleOnlyRecord(null, blocks), subtitles: blocks }, "k2");
    host.scriptDialog("save", `${DIR}/copy.ass`);
    await editor.save();
    expect(state().blocks.map((block) => block.text)).toEqual(blocks.map((block) => block.text));
    expect(state().blocks.every((block, i) => block.id.startsWith("ass:") && block.id !== blocks[i].id)).toBe(true);
    expect(state().document?.source?.path).toBe(`${DIR}/copy.ass`);
    expect(state().dirty).toBe(false);
  });

  test("a cancelled save dialog saves nothing", async () => {
    await editor.enter({ videoFile: subtitleOnlyRecord(null, numberedBlocks(1)), subtitles: numberedBlocks(1) }, "k");
    host.scriptDialog("save", null);
    expect(await editor.save()).toBe(false);
    expect(state().document?.source).toBeNull();
  });

  test("a write that fails is shown and the document stays unsaved", async () => {
    await open(MOVIE);
    editor.setText(firstId(), "Edited", undefined);
    host.fs.failOn("rename", MOVIE, "No space left on device (os error 28)");
    expect(await editor.save()).toBe(false);
    expect(messages()).toEqual([["Failed to save subtitles", "No space left on device (os error 28)"]]);
    expect(state().dirty).toBe(true);
  });

  test("Export writes the chosen format beside the media and leaves the document unsaved", async () => {
    await open(MOVIE);
    editor.setText(firstId(), "<i>Edited</i>", undefined);
    host.scriptDialog("save", `${DIR}/movie.txt`);
    expect(await editor.exportAs("txt")).toBe(true);
    expect(host.dialogsShown.find((dialog) => dialog.kind === "save")?.args).toEqual({
      title: "Export as TXT",
      defaultPath: `${DIR}/movie.txt`,
      filters: [{ name: "Plain Text", extensions: ["txt"] }],
    });
    expect(host.fs.text(`${DIR}/movie.txt`)).toBe("Edited\n\nLine 2\n\nLine 3");
    expect(state().dirty).toBe(true);
  });

  test("a failed export is shown under its own title", async () => {
    await open(MOVIE);
    host.scriptDialog("save", "/nowhere/out.srt");
    expect(await editor.exportAs("srt")).toBe(false);
    expect(messages()[0][0]).toBe("Failed to export subtitles");
  });
});
