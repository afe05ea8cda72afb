import { describe, expect, test } from "vitest";
import { cx, fileExtension, fileName, formatBytes, formatCount, parentDir, replaceExtension, samePath, siblingPath, stripExtension } from "./format";

describe("formatBytes", () => {
  test.each<[number, number | undefined, string]>([
    [0, undefined, "0 Bytes"],
    [1, undefined, "1 Bytes"],
    [1023, undefined, "1023 Bytes"],
    [1024, undefined, "1 KB"],
    [1536, undefined, "1.5 KB"],
    [2048, undefined, "2 KB"],
    [1048576, 0, "1 MB"],
    [1572864, 0, "2 MB"],
    [1234567, 3, "1.177 MB"],
    [1536, -1, "2 KB"],
    [5 * 1024 ** 3, undefined, "5 GB"],
    [3 * 1024 ** 4, undefined, "3 TB"],
    [2 * 1024 ** 5, undefined, "2048 TB"],
    [0.5, undefined, "0.5 Bytes"],
    [Number.NaN, undefined, "0 Bytes"],
  ])("%s bytes with %s decimals is %s", (bytes, decimals, expected) => {
    expect(decimals === undefined ? formatBytes(bytes) : formatBytes(bytes, decimals)).toBe(expected);
  });
});

describe("formatCount", () => {
  test.each<[number, string, string | undefined, string]>([
    [1, "file", undefined, "1 file"],
    [0, "job", undefined, "0 jobs"],
    [2, "entry", "entries", "2 entries"],
    [1, "entry", "entries", "1 entry"],
    [1250, "subtitle", undefined, "1,250 subtitles"],
    [-1, "file", undefined, "-1 files"],
  ])("%s %s", (n, noun, plural, expected) => {
    expect(plural === undefined ? formatCount(n, noun) : formatCount(n, noun, plural)).toBe(expected);
  });
});

describe("path helpers treat / and \\ alike", () => {
  test.each<{ path: string; parent: string; name: string; ext: string; stripped: string }>([
    { path: "C:\\v\\movie.mkv", parent: "C:\\v", name: "movie.mkv", ext: "mkv", stripped: "C:\\v\\movie" },
    { path: "/home/a/clip.MKV", parent: "/home/a", name: "clip.MKV", ext: "mkv", stripped: "/home/a/clip" },
    { path: "C:\\a.b\\movie", parent: "C:\\a.b", name: "movie", ext: "", stripped: "C:\\a.b\\movie" },
    { path: "mixed/dir\\file.tar.gz", parent: "mixed/dir", name: "file.tar.gz", ext: "gz", stripped: "mixed/dir\\file.tar" },
    { path: "movie.srt", parent: "", name: "movie.srt", ext: "srt", stripped: "movie" },
    { path: "/x", parent: "", name: "x", ext: "", stripped: "/x" },
  ])("$path", ({ path, parent, name, ext, stripped }) => {
    expect(parentDir(path)).toBe(parent);
    expect(fileName(path)).toBe(name);
    expect(fileExtension(path)).toBe(ext);
    expect(stripExtension(path)).toBe(stripped);
  });

  test.each<[string, string, string]>([
    ["C:\\v\\movie.mkv", "srt", "C:\\v\\movie.srt"],
    ["/v/movie", "srt", "/v/movie.srt"],
    ["/v.d/movie", "srt", "/v.d/movie.srt"],
  ])("replaceExtension(%s, %s) is %s", (path, ext, expected) => {
    expect(replaceExtension(path, ext)).toBe(expected);
  });

  test.each<[string, string, string]>([
    ["movie.mkv", "movie.srt", "movie.srt"],
    ["C:\\v\\movie.mkv", "movie.srt", "C:\\v\\movie.srt"],
    ["/home/v/movie.mkv", "movie.srt", "/home/v/movie.srt"],
    ["C:/v\\movie.mkv", "movie.srt", "C:/v\\movie.srt"],
    ["/movie.mkv", "movie.srt", "/movie.srt"],
  ])("siblingPath(%s, %s) is %s", (path, name, expected) => {
    expect(siblingPath(path, name)).toBe(expected);
  });

  test.each<[string, string, boolean]>([
    ["C:\\A\\b.mkv", "c:/a/B.MKV", true],
    ["/a/b", "/a/b/", false],
    ["/a/b.mkv", "/a/c.mkv", false],
  ])("samePath(%s, %s) is %s", (a, b, expected) => {
    expect(samePath(a, b)).toBe(expected);
  });
});

test("cx joins only the class names that are not empty", () => {
  expect(cx("a", "", undefined, false, null, "b")).toBe("a b");
});
