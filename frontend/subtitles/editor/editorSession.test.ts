// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readOpenRequest, subtitleOnlyRecord } from "./documentRecord";
import { clearStoredDocument, readStoredDocument, SESSION_KEYS, writeDocumentKeys, writeStoredBlocks } from "./editorSession";
import { memoryStorage } from "./editorTestSupport";

const BLOCKS = [{ id: "sub-1", index: 1, startTime: 1, endTime: 2.5, text: "Hello" }];

describe("the stored document", () => {
  test("what is written is read back", () => {
    const storage = memoryStorage();
    const media = subtitleOnlyRecord("/s/movie.srt", BLOCKS);
    writeDocumentKeys(storage, media, { path: "/s/movie.srt", type: "file" }, true);
    writeStoredBlocks(storage, BLOCKS);
    expect(readStoredDocument(storage)).toEqual({ media, blocks: BLOCKS, source: { path: "/s/movie.srt", type: "file" }, unsaved: true });
    expect(storage.values.get(SESSION_KEYS.unsaved)).toBe("true");
  });

  test("a document without a source removes the path and type", () => {
    const storage = memoryStorage({ [SESSION_KEYS.loadedSubtitlePath]: "/old.srt", [SESSION_KEYS.loadedSubtitleType]: "file" });
    writeDocumentKeys(storage, subtitleOnlyRecord(null, []), null, false);
    expect(storage.values.has(SESSION_KEYS.loadedSubtitlePath)).toBe(false);
    expect(storage.values.has(SESSION_KEYS.loadedSubtitleType)).toBe(false);
    expect(readStoredDocument(storage)?.source).toBeNull();
  });

  test.each<[string, Record<string, string>]>([
    ["broken JSON", { [SESSION_KEYS.subtitles]: "[{" }],
    ["blocks without times", { [SESSION_KEYS.subtitles]: JSON.stringify([{ id: "a", text: "x" }]) }],
    ["a media record without a path", { [SESSION_KEYS.videoFile]: JSON.stringify({ info: {} }) }],
  ])("%s cannot be read", (_, values) => {
    expect(() => readStoredDocument(memoryStorage(values))).toThrow();
  });

  test("nothing stored is no document; clearing removes all five keys", () => {
    const storage = memoryStorage();
    expect(readStoredDocument(storage)).toBeNull();
    writeDocumentKeys(storage, subtitleOnlyRecord("/s/a.srt", BLOCKS), { path: "/s/a.srt", type: "embedded" }, false);
    writeStoredBlocks(storage, BLOCKS);
    expect(storage.values.size).toBe(5);
    clearStoredDocument(storage);
    expect(storage.values.size).toBe(0);
  });
});

describe("records and requests", () => {
  test("a subtitle-only record lasts until a second after the last end", () => {
    const record = subtitleOnlyRecord("/s/film.en.srt", [...BLOCKS, { ...BLOCKS[0], id: "b", startTime: 3, endTime: 7.5 }]);
    expect(record.info).toMatchObject({ path: "/s/film.en.srt", filename: "film.en.srt", format: "subtitle-only", duration: 8.5 });
    expect([record.video_streams, record.audio_streams, record.subtitle_tracks.length]).toEqual([0, 0, 0]);
    expect(subtitleOnlyRecord(null, []).info).toMatchObject({ filename: "subtitle.srt", duration: 0 });
  });

  test.each<[string, unknown, ReturnType<typeof readOpenRequest>]>([
    ["the open-request router's state", { openSubtitle: "/s/a.srt" }, { kind: "subtitle", path: "/s/a.srt" }],
    ["a subtitle file alone", { subtitleFile: "/s/a.srt" }, { kind: "subtitle", path: "/s/a.srt" }],
    [
      "a media record with blocks and a file",
      { videoFile: subtitleOnlyRecord("/s/a.srt", BLOCKS), subtitles: BLOCKS, subtitleFile: "/s/a.srt" },
      { kind: "media", media: subtitleOnlyRecord("/s/a.srt", BLOCKS), blocks: BLOCKS, subtitlePath: "/s/a.srt" },
    ],
    ["a media record without blocks", { videoFile: subtitleOnlyRecord("/v/a.mp4", []) }, { kind: "media", media: subtitleOnlyRecord("/v/a.mp4", []), blocks: [], subtitlePath: null }],
    ["no state", null, null],
    ["something else", { from: "dashboard" }, null],
  ])("%s", (_, state, request) => {
    expect(readOpenRequest(state)).toEqual(request);
  });
});
