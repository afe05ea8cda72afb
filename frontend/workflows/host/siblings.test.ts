import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { findSiblingSubtitles, findSiblingVideo } from "./siblings";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

function folderWith(folder: string, names: string[]): void {
  for (const name of names) {
    if (name.endsWith("/")) bridge.fs.mkdir(`${folder}/${name.slice(0, -1)}`, true);
    else bridge.fs.seed(`${folder}/${name}`, "x");
  }
}

describe("findSiblingVideo", () => {
  it.each([
    { name: "the longest matching name wins", subtitle: "Show.S01E01.en.srt", files: ["Show.mkv", "Show.S01E01.mkv"], found: "Show.S01E01.mkv" },
    { name: "the same stem", subtitle: "Film.srt", files: ["Film.mp4", "Other.mp4"], found: "Film.mp4" },
    { name: "names and extensions compared without case", subtitle: "film.EN.srt", files: ["FILM.MKV"], found: "FILM.MKV" },
    { name: "a prefix that is not followed by a dot does not match", subtitle: "Filmography.srt", files: ["Film.mkv"], found: null },
    { name: "only videos count", subtitle: "Film.srt", files: ["Film.mp3", "Film.txt", "Film.ass"], found: null },
    { name: "a folder with a video's name is no video", subtitle: "Film.srt", files: ["Film.mkv/"], found: null },
    { name: "no video at all", subtitle: "Film.srt", files: [], found: null },
  ])("$name", async ({ subtitle, files, found }) => {
    folderWith("/media/tv", [subtitle, ...files]);
    expect(await findSiblingVideo(`/media/tv/${subtitle}`)).toBe(found === null ? null : `/media/tv/${found}`);
  });

  it.each([
    { name: "a path without a folder", path: "Film.srt" },
    { name: "a folder that cannot be listed", path: "/gone/Film.srt" },
  ])("none for $name", async ({ path }) => {
    expect(await findSiblingVideo(path)).toBeNull();
  });
});

describe("findSiblingSubtitles", () => {
  it("finds the subtitles named after the video beside it, not those one level down", async () => {
    folderWith("/media/films", [
      "Film.mkv",
      "Film.srt",
      "Film.en.srt",
      "film.FR.ASS",
      "Film.vtt",
      "Filmography.srt",
      "Other.srt",
      ".Film.srt",
      "Film.txt",
      "extras/",
    ]);
    bridge.fs.seed("/media/films/extras/Film.srt", "x");
    bridge.fs.seed("/media/films/Film/Film.en.srt", "x");
    expect(await findSiblingSubtitles("/media/films/Film.mkv")).toEqual([
      "/media/films/Film.en.srt",
      "/media/films/Film.srt",
      "/media/films/Film.vtt",
      "/media/films/film.FR.ASS",
    ]);
  });

  it.each(["Film.mkv", "/gone/Film.mkv"])("none for %s", async (path) => {
    expect(await findSiblingSubtitles(path)).toEqual([]);
  });
});
