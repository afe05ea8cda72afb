// The Translate list in memory and in storage: operations, restoring after a reload, and large
// lists under the local-storage quota.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import {
  addTranslationFile,
  flushTranslationList,
  focusFile,
  OLDER_STORAGE_KEYS,
  removeFile,
  resetTranslationList,
  restoreTranslationList,
  STORAGE_KEYS,
  SUBTITLES_FILE,
  toggleChecked,
  translationList,
  updateFile,
} from "./translationFiles";

const DIR = "/home/tester/films";
let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.fs.mkdir(DIR, true);
  window.localStorage.clear();
  resetTranslationList();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

/** The screen has opened: the stored list (none yet) is read before anything changes. */
beforeEach(async () => {
  await restoreTranslationList();
});
afterEach(() => {
  resetTranslationList();
  bridge.uninstall();
  vi.restoreAllMocks();
});

const srtTime = (s: number) => `${String(Math.floor(s / 3600)).padStart(2, "0")}:${String(Math.floor(s / 60) % 60).padStart(2, "0")}:${String(s % 60).padStart(2, "0")},000`;
const srt = (n: number, text: (i: number) => string) =>
  Array.from({ length: n }, (_, i) => `${i + 1}\n${srtTime(i * 4)} --> ${srtTime(i * 4 + 3)}\n${text(i)}\n`).join("\n");

async function add(name: string, contents: string): Promise<string> {
  bridge.fs.seed(`${DIR}/${name}`, contents);
  await addTranslationFile(`${DIR}/${name}`);
  return translationList.getSnapshot().files.find((file) => file.fileName === name)!.id;
}

/** A page reload: module memory is gone, storage stays. */
async function reload() {
  await flushTranslationList();
  resetTranslationList();
  await restoreTranslationList();
  return translationList.getSnapshot();
}

describe("the list", () => {
  test("an added file is appended, focused and checked, with its language from the name; a second add of its path is skipped", async () => {
    const a = await add("a.en.srt", srt(2, (i) => `A${i}`));
    const b = await add("b.srt", srt(3, (i) => `B${i}`));
    await addTranslationFile(`${DIR}/a.en.srt`);
    const state = translationList.getSnapshot();
    expect(state.files.map((file) => [file.fileName, file.sourceLanguage, file.sourceSubtitles.length, file.translatedSubtitles[0].id])).toEqual([
      ["a.en.srt", "en", 2, `trans_${state.files[0].sourceSubtitles[0].id}`],
      ["b.srt", "und", 3, `trans_${state.files[1].sourceSubtitles[0].id}`],
    ]);
    expect([state.selectedId, state.checkedIds]).toEqual([b, [a, b]]);
    expect(state.files[0].id).toMatch(/^file_\d+_\d+$/);
  });

  test("removing the focused file focuses the first one left and drops its check", async () => {
    const a = await add("a.srt", srt(1, () => "A"));
    const b = await add("b.srt", srt(1, () => "B"));
    removeFile(b);
    expect(translationList.getSnapshot()).toMatchObject({ selectedId: a, checkedIds: [a] });
  });
});

describe("after a reload", () => {
  test("the list, the checks and the focus come back, and the older keys are gone", async () => {
    for (const key of OLDER_STORAGE_KEYS) window.localStorage.setItem(key, "old");
    const a = await add("a.en.srt", srt(2, (i) => `A${i}`));
    const b = await add("b.en.srt", srt(2, (i) => `B${i}`));
    const c = await add("c.en.srt", srt(2, (i) => `C${i}`));
    toggleChecked(b);
    focusFile(a);
    updateFile(c, { targetLanguage: "de", contextNote: "note", isWhisperGenerated: true });

    const state = await reload();
    expect(state.files.map((file) => file.id)).toEqual([a, b, c]);
    expect(state.checkedIds).toEqual([a, c]);
    expect(state.selectedId).toBe(a);
    expect(state.files[2]).toMatchObject({ targetLanguage: "de", contextNote: "note", isWhisperGenerated: true });
    expect(state.files[1].sourceSubtitles.map((block) => block.text)).toEqual(["B0", "B1"]);
    for (const key of OLDER_STORAGE_KEYS) expect(window.localStorage.getItem(key)).toBeNull();
  });

  test("a list stored by the earlier version with its blocks inside is read as before", async () => {
    resetTranslationList();
    const block = { id: "s1", index: 1, startTime: 1, endTime: 2, text: "Old" };
    window.localStorage.setItem(STORAGE_KEYS.files, JSON.stringify([{ id: "file_1_1", path: `${DIR}/old.srt`, fileName: "old.srt", sourceSubtitles: [block], translatedSubtitles: [], sourceLanguage: "en", targetLanguage: "" }]));
    window.localStorage.setItem(STORAGE_KEYS.selectedId, JSON.stringify("gone"));
    await restoreTranslationList();
    const state = translationList.getSnapshot();
    expect(state.files[0]).toMatchObject({ sourceSubtitles: [block], contextNote: "", isWhisperGenerated: false });
    expect(state.selectedId).toBe("file_1_1");
    expect(state.checkedIds).toEqual(["file_1_1"]);
  });

  test("three 2-hour files of 1,500 cues each survive it under a 5 MB local-storage quota", async () => {
    const QUOTA = 5 * 1024 * 1024;
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      let used = 0;
      for (let i = 0; i < this.length; i++) {
        const name = this.key(i)!;
        if (name !== key) used += name.length + (this.getItem(name)?.length ?? 0);
      }
      if (used + key.length + value.length > QUOTA) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    const line = (i: number) => `Line ${i}: ${"a fairly long subtitle line that keeps going ".repeat(10)}\nand a second line`;
    const ids = [await add("one.srt", srt(1500, line)), await add("two.srt", srt(1500, line)), await add("three.srt", srt(1500, line))];
    for (const id of ids) updateFile(id, (file) => ({ translatedSubtitles: file.sourceSubtitles.map((b) => ({ ...b, id: `trans_${b.id}`, text: `Übersetzt ${b.text}` })) }));
    // The whole list with its subtitles is more than local storage can hold.
    expect(JSON.stringify(translationList.getSnapshot().files).length).toBeGreaterThan(QUOTA);

    const state = await reload();
    expect(state.files.map((file) => [file.sourceSubtitles.length, file.translatedSubtitles.length])).toEqual([
      [1500, 1500],
      [1500, 1500],
      [1500, 1500],
    ]);
    expect(state.files[2].translatedSubtitles[1499].text).toBe(`Übersetzt ${state.files[2].sourceSubtitles[1499].text}`);
    expect(bridge.fs.exists(`${bridge.dirs.appData}/${SUBTITLES_FILE}`)).toBe(true);
    expect(console.error).not.toHaveBeenCalled();
  }, 30_000); // megabytes of subtitles through the storage stand-in: slow when the machine is busy

  test("an empty list removes its keys", async () => {
    const a = await add("a.srt", srt(1, () => "A"));
    await flushTranslationList();
    expect(window.localStorage.getItem(STORAGE_KEYS.files)).not.toBeNull();
    removeFile(a);
    await flushTranslationList();
    expect([STORAGE_KEYS.files, STORAGE_KEYS.selectedId, STORAGE_KEYS.checkedIds].map((key) => window.localStorage.getItem(key))).toEqual([null, null, null]);
  });
});
