import { describe, expect, test } from "vitest";
import {
  assStylingWarning,
  canHoldSubtitles,
  containerFamilyOf,
  defaultEmbedOptions,
  embedFormatOf,
  embedOutputLabel,
  subtitleFileEntry,
} from "./embedHelpers";

describe("embedOutputLabel", () => {
  test.each([
    { video: "C:\\v\\a.avi", output: "new_file", expected: { label: "a.subs.mkv (MKV copy)" } },
    {
      video: "C:\\v\\a.avi",
      output: "replace",
      expected: { label: "Cannot replace", blocked: "AVI cannot hold subtitle tracks — save as a new file to get an MKV copy." },
    },
    { video: "C:\\v\\b.mp4", output: "replace", expected: { label: "Replaces b.mp4" } },
    { video: "C:\\v\\b.mp4", output: "new_file", expected: { label: "b.subs.mp4" } },
    { video: "/films/My.Film.2024.MKV", output: "new_file", expected: { label: "My.Film.2024.subs.mkv" } },
    { video: "/films/show.webm", output: "replace", expected: { label: "Replaces show.webm" } },
    { video: "/films/clip.mov", output: "new_file", expected: { label: "clip.subs.mov" } },
    { video: "/films/old.wmv", output: "new_file", expected: { label: "old.subs.mkv (MKV copy)" } },
    {
      video: "/films/notes",
      output: "replace",
      expected: { label: "Cannot replace", blocked: "These files cannot hold subtitle tracks — save as a new file to get an MKV copy." },
    },
  ] as const)("$video, $output → $expected.label", ({ video, output, expected }) => {
    expect(embedOutputLabel(video, output)).toEqual(expected);
  });
});

describe("assStylingWarning", () => {
  test.each([
    { video: "/v/film.mkv", subtitle: "/v/film.en.ass", expected: null },
    { video: "/v/film.webm", subtitle: "/v/film.en.ass", expected: "WebM keeps the text but not ASS styling (fonts, colours, positions)." },
    { video: "/v/film.mp4", subtitle: "/v/film.en.ssa", expected: "MP4 keeps the text but not ASS styling (fonts, colours, positions)." },
    { video: "/v/film.MOV", subtitle: "/v/film.en.ASS", expected: "MP4 keeps the text but not ASS styling (fonts, colours, positions)." },
    // A container that cannot hold subtitles becomes an MKV copy, which keeps the styling.
    { video: "/v/film.avi", subtitle: "/v/film.en.ass", expected: null },
    { video: "/v/film.mp4", subtitle: "/v/film.en.srt", expected: null },
    { video: "/v/film.webm", subtitle: "/v/film.en.vtt", expected: null },
  ])("$subtitle into $video", ({ video, subtitle, expected }) => {
    expect(assStylingWarning(video, subtitle)).toBe(expected);
  });
});

test.each([
  { path: "/s/a.srt", format: "srt" },
  { path: "/s/a.ASS", format: "ass" },
  { path: "/s/a.ssa", format: "ssa" },
  { path: "/s/a.vtt", format: "vtt" },
  { path: "/s/a.webvtt", format: "vtt" },
  { path: "/s/a.sup", format: null },
  { path: "/s/a.srt.bak", format: null },
  { path: "/s/a.constructor", format: null },
])("the embed format of $path is $format", ({ path, format }) => {
  expect(embedFormatOf(path)).toBe(format);
});

test.each([
  { video: "a.mkv", family: "matroska" },
  { video: "a.mk3d", family: "matroska" },
  { video: "a.webm", family: "webm" },
  { video: "a.M4V", family: "mp4" },
  { video: "a.mov", family: "mp4" },
  { video: "a.avi", family: null },
  { video: "a.__proto__", family: null },
  { video: "C:\\v\\xmp4", family: null },
])("the container family of $video is $family", ({ video, family }) => {
  expect(containerFamilyOf(video)).toBe(family);
  expect(canHoldSubtitles(video)).toBe(family !== null);
});

test.each([
  { path: "/v/Film.en.srt", language: "en" },
  { path: "/v/Film.eng.forced.srt", language: "en" },
  { path: "/v/Film.ger.sdh.ass", language: "de" },
  { path: "/v/Film.und.srt", language: "" },
  { path: "/v/Film.srt", language: "" },
])("the language of $path is “$language”", ({ path, language }) => {
  expect(subtitleFileEntry(path)).toEqual({ path, language });
});

test("new embeddings default to a new file with the first track made default", () => {
  expect(defaultEmbedOptions).toEqual({ output: "new_file", makeDefault: true, removeExisting: false });
});
