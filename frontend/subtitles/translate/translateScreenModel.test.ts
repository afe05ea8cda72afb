import { describe, expect, it } from "vitest";
import type { TranslationFile, TranslationListState } from "./translationFiles";
import type { TranslationRunState } from "./translationRun";
import { briefDialogStart, skippedVideosText, sortDroppedPaths, translateButton } from "./translateScreenModel";

const file = (id: string, over: Partial<TranslationFile> = {}): TranslationFile => ({
  id,
  path: `/f/${id}.en.srt`,
  fileName: `${id}.en.srt`,
  sourceSubtitles: [],
  translatedSubtitles: [],
  sourceLanguage: "en",
  targetLanguage: "",
  contextNote: "",
  isWhisperGenerated: false,
  ...over,
});
const state = (files: TranslationFile[], checkedIds: string[], selectedId: string | null = files[0]?.id ?? null): TranslationListState => ({ files, checkedIds, selectedId, restored: true });
const progress = { current: 20, total: 50, phase: "translating" as const, batchesCompleted: 2, totalBatches: 5 };
const run = (over: Partial<TranslationRunState>): TranslationRunState => ({ kind: "single", fileName: "a", fileNumber: 1, fileCount: 1, progress, batchSize: 10, ...over });

describe("the Translate button", () => {
  it.each([
    { name: "no files", s: state([], []), r: null, key: true, expected: { label: "Translate", title: "Add files first", disabled: true } },
    { name: "no key", s: state([file("a")], ["a"]), r: null, key: false, expected: { label: "Translate", title: "Add an AI provider key in Settings → AI Providers.", disabled: true } },
    { name: "no key, several checked", s: state([file("a"), file("b")], ["a", "b"]), r: null, key: false, expected: { label: "Translate (2)", title: "Add an AI provider key in Settings → AI Providers.", disabled: true } },
    { name: "one checked", s: state([file("a")], ["a"]), r: null, key: true, expected: { label: "Translate", title: "Translate current file", disabled: false } },
    {
      name: "three checked",
      s: state([file("a"), file("b"), file("c")], ["a", "b", "c"]),
      r: null,
      key: true,
      expected: { label: "Translate (3)", title: "Bulk translate selected files (AI cleanup runs first for Whisper-generated files)", disabled: false },
    },
    {
      name: "focused speech-recognised file",
      s: state([file("a", { isWhisperGenerated: true })], []),
      r: null,
      key: true,
      expected: { label: "Translate", title: "Clean + translate (AI cleanup runs first for Whisper-generated files)", disabled: false },
    },
    { name: "single run", s: state([file("a")], ["a"]), r: run({}), key: true, expected: { label: "Translating… (20/50)", title: "Translate current file", disabled: true } },
    { name: "bulk run", s: state([file("a"), file("b")], ["a", "b"]), r: run({ kind: "bulk", fileNumber: 2, fileCount: 3 }), key: true, expected: { label: "Translating 2/3…", disabled: true } },
  ])("$name", ({ s, r, key, expected }) => {
    expect(translateButton(s, r, key)).toMatchObject(expected);
  });
});

describe("dropped paths", () => {
  it("counts videos, adds subtitles and tries the rest as folders", () => {
    expect(sortDroppedPaths(["/a/x.MKV", "/a/y.srt", "/a/z.webvtt", "/a/folder", "/a/w.mp4", "/a/s.SSA"])).toEqual({
      subtitles: ["/a/y.srt", "/a/z.webvtt", "/a/s.SSA"],
      folders: ["/a/folder"],
      videos: 2,
    });
    expect(skippedVideosText(1)).toBe("1 video file was skipped. Extract its subtitles on the Extract or Edit screen first, then bring the subtitle file here.");
  });
});

describe("the brief dialog's first values", () => {
  it.each([
    { note: "Şaban Oğlu Şaban (1977)", title: "Şaban Oğlu Şaban (1977)", brief: "" },
    { note: "", title: "Movie 2019", brief: "" },
    { note: "line one\nline two", title: "Movie 2019", brief: "line one\nline two" },
    { note: "x".repeat(81), title: "Movie 2019", brief: "x".repeat(81) },
  ])("note $note", ({ note, title, brief }) => {
    expect(briefDialogStart(note, file("m", { fileName: "Movie.2019.1080p.WEB-DL.x264.en.srt" }))).toEqual({ title, brief });
  });
});
