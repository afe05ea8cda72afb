import { describe, expect, it } from "vitest";
import { canonicalJson, stableHash } from "../../shell/stableHash";
import { fileNameLanguage, hasExtensionIn, joinPath, relativeFolder, scratchFilePath, scratchStem } from "./actionRules";

describe("joinPath", () => {
  it.each([
    { first: "/tmp/run/", parts: ["/a/", "", "b.srt"], path: "/tmp/run/a/b.srt" },
    { first: "C:\\Temp\\run\\", parts: ["\\sub\\", "x.srt"], path: "C:\\Temp\\run\\sub\\x.srt" },
    { first: "C:/Temp", parts: ["x.srt"], path: "C:/Temp/x.srt" },
  ])("joins $first and $parts as $path", ({ first, parts, path }) => {
    expect(joinPath(first, ...parts)).toBe(path);
  });
});

describe("relativeFolder", () => {
  it.each([
    { file: "/films/a/b/x.mkv", folder: "/films", relative: "a/b" },
    { file: "/films/x.mkv", folder: "/films/", relative: "" },
    { file: "C:\\Films\\Season 1\\x.mkv", folder: "c:\\films\\", relative: "Season 1" },
    { file: "/filmsx/a/x.mkv", folder: "/films", relative: "" },
    { file: "/other/a/x.mkv", folder: "/films", relative: "" },
  ])("$file below $folder is in '$relative'", ({ file, folder, relative }) => {
    expect(relativeFolder(file, folder)).toBe(relative);
  });
});

describe("file names", () => {
  it.each([
    { name: "Film.en.forced.srt", language: "en" },
    { name: "Film.fre.sdh.srt", language: "fr" },
    { name: "Film.hd.srt", language: "" },
    { name: "Film.srt", language: "" },
  ])("$name carries the language '$language'", ({ name, language }) => {
    expect(fileNameLanguage(name)).toBe(language);
  });

  it.each([
    { name: "movie.MP4", matches: true },
    { name: "movie.mp4.txt", matches: false },
    { name: "mp4", matches: false },
  ])("$name matches the list: $matches", ({ name, matches }) => {
    expect(hasExtensionIn(name, ["mkv", "mp4"])).toBe(matches);
  });
});

describe("scratch files", () => {
  it.each([
    { source: "/films/My Film (2020).mkv", stem: "My_Film_2020_" },
    { source: "C:\\films\\Café – take 2.en.mkv", stem: "Café_take_2.en" },
    { source: "/films/.hidden", stem: ".hidden" },
    { source: `/films/${"x".repeat(70)}.mkv`, stem: "x".repeat(60) },
  ])("name $source with the stem $stem", ({ source, stem }) => {
    expect(scratchStem(source)).toBe(stem);
  });

  it("are named by the job and the step, in the run's folder", () => {
    const owner = { scratchDir: "/tmp/workflow-run-1", job: { key: "in|/films/film.mkv", sourcePath: "/films/Film.mkv" }, nodeId: "asr" };
    const hash = stableHash(canonicalJson(["in|/films/film.mkv", "asr"]));
    expect(scratchFilePath(owner, ".en.srt")).toBe(`/tmp/workflow-run-1/${hash}-Film.en.srt`);
    expect(scratchFilePath({ ...owner, nodeId: "asr-2" }, ".en.srt")).not.toBe(scratchFilePath(owner, ".en.srt"));
    expect(scratchFilePath({ ...owner, job: { ...owner.job, key: "in|/films/other.mkv" } }, ".en.srt")).not.toBe(scratchFilePath(owner, ".en.srt"));
  });
});
