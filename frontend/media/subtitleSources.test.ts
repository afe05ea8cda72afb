import { describe, expect, test } from "vitest";
import { scanningPlaceholder, type SubtitleTrack, type VideoFile } from "./mediaKinds";
import { listSubtitleSources, sidecarSubtitlePaths } from "./subtitleSources";

function probed(path: string, tracks: Partial<SubtitleTrack>[]): VideoFile {
  return {
    ...scanningPlaceholder(path),
    status: "ready",
    subtitle_tracks: tracks.map((track) => ({ index: 0, codec: "SUBRIP", language: "und", title: null, is_embedded: true, ...track })),
  };
}

const sidecar = (index: number, title: string | null, language = "und", codec = "SRT"): Partial<SubtitleTrack> => ({
  index,
  title,
  language,
  codec,
  is_embedded: false,
});

describe("sidecarSubtitlePaths", () => {
  test.each([
    {
      name: "a full path from the probe is the file itself",
      video: "/home/me/Films/Movie.mkv",
      tracks: [sidecar(-1, "/home/me/Films/Movie.en.srt", "en")],
      expected: ["/home/me/Films/Movie.en.srt"],
    },
    {
      name: "a full Windows path is kept as it is",
      video: "C:\\Films\\Movie.mkv",
      tracks: [sidecar(-1, "C:\\Films\\Movie.de.ass", "de", "ASS")],
      expected: ["C:\\Films\\Movie.de.ass"],
    },
    {
      name: "a bare name is put beside the video with its separator",
      video: "C:\\Films\\Movie.mkv",
      tracks: [sidecar(-1, "Movie.en.srt", "en")],
      expected: ["C:\\Films\\Movie.en.srt"],
    },
    {
      name: "a bare name beside a video without a folder stays bare",
      video: "Movie.mkv",
      tracks: [sidecar(-1, "Movie.en.srt", "en")],
      expected: ["Movie.en.srt"],
    },
    {
      name: "embedded tracks, untitled sidecars and files that cannot be embedded are left out",
      video: "/v/Movie.mkv",
      tracks: [
        { index: 2, title: "/v/Movie.en.srt" },
        sidecar(-1, null),
        sidecar(-2, "/v/Movie.en.sup", "en", "SUP"),
        sidecar(-3, "/v/Movie.EN.VTT", "en", "VTT"),
        sidecar(-4, "/v/Movie.en.srt", "en"),
        sidecar(-5, "/v/Movie.en.srt", "en"),
      ],
      expected: ["/v/Movie.EN.VTT", "/v/Movie.en.srt"],
    },
  ])("$name", ({ video, tracks, expected }) => {
    expect(sidecarSubtitlePaths(probed(video, tracks))).toEqual(expected);
  });
});

describe("listSubtitleSources", () => {
  test("text tracks by stream index, picture tracks left out, then the sidecars", () => {
    const video = probed("/v/Movie.mkv", [
      { index: 5, codec: "ASS", language: "eng", title: "Signs" },
      { index: 3, codec: "SUBRIP", language: "und", title: null },
      { index: 4, codec: "HDMV_PGS_SUBTITLE", language: "eng", title: null },
      { index: 6, codec: "DVB_TELETEXT", language: "deu", title: null },
      { index: 7, codec: "MOV_TEXT", language: "fra", title: "" },
      sidecar(-1, "/v/Movie.nl.srt", "nl"),
      sidecar(-2, "/v/Movie.pt.srt"),
    ]);
    expect(listSubtitleSources(video)).toEqual([
      { id: "embedded-3", label: "Embedded: Track 3 (SUBRIP)", type: "embedded", trackIndex: 3, language: "und" },
      { id: "embedded-5", label: "Embedded: Signs (ASS)", type: "embedded", trackIndex: 5, language: "eng" },
      { id: "embedded-7", label: "Embedded: fra (MOV_TEXT)", type: "embedded", trackIndex: 7, language: "fra" },
      { id: "file-/v/Movie.nl.srt", label: "Sidecar: Movie.nl.srt", type: "file", path: "/v/Movie.nl.srt", language: "nl" },
      // The probe's language rule missed it; the file name still names it.
      { id: "file-/v/Movie.pt.srt", label: "Sidecar: Movie.pt.srt", type: "file", path: "/v/Movie.pt.srt", language: "pt" },
    ]);
  });

  test("sidecars share the path rule: bare names beside the video, each path once, untitled ones numbered", () => {
    const video = probed("D:\\Films\\Movie.mkv", [
      sidecar(-1, "Movie.en.srt", "en"),
      sidecar(-2, "D:\\Films\\Movie.en.srt", "en"),
      sidecar(-3, null),
      sidecar(-4, "D:\\Films\\Movie.extra.srt"),
    ]);
    const files = listSubtitleSources(video).filter((source) => source.type === "file");
    expect(files.map(({ path, label, language }) => ({ path, label, language }))).toEqual([
      { path: "D:\\Films\\Movie.en.srt", label: "Sidecar: Movie.en.srt", language: "en" },
      { path: "D:\\Films\\External 3", label: "Sidecar: External 3", language: "und" },
      { path: "D:\\Films\\Movie.extra.srt", label: "Sidecar: Movie.extra.srt", language: "und" },
    ]);
  });
});
