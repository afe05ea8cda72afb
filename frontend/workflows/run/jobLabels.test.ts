import { describe, expect, test } from "vitest";
import { distinctLabels } from "./jobLabels";

describe("file labels", () => {
  test.each([
    {
      name: "different names are left alone",
      entries: [["a.mkv", "/x/a.mkv"], ["b.mkv", "/y/b.mkv"]],
      labels: ["a.mkv", "b.mkv"],
    },
    {
      name: "one folder up tells them apart",
      entries: [["film one.mkv", "/tv/s1/film one.mkv"], ["film one.mkv", "/tv/s2/film one.mkv"], ["x.mkv", "/tv/x.mkv"]],
      labels: ["s1/film one.mkv", "s2/film one.mkv", "x.mkv"],
    },
    {
      name: "names that differ only in case are the same name",
      entries: [["Film.mkv", "/a/dvd/Film.mkv"], ["film.mkv", "/b/dvd/film.mkv"]],
      labels: ["a/dvd/Film.mkv", "b/dvd/film.mkv"],
    },
    {
      name: "a folder shared by both needs a second one",
      entries: [["f.mkv", "/one/extras/f.mkv"], ["f.mkv", "/two/extras/f.mkv"]],
      labels: ["one/extras/f.mkv", "two/extras/f.mkv"],
    },
    {
      name: "a path inside the other's: the full paths",
      entries: [["f.mkv", "/a/b/f.mkv"], ["f.mkv", "/x/a/b/f.mkv"]],
      labels: ["/a/b/f.mkv", "x/a/b/f.mkv"],
    },
    {
      name: "Windows separators",
      entries: [["f.mkv", "C:\\one\\f.mkv"], ["f.mkv", "C:\\two\\f.mkv"]],
      labels: ["one/f.mkv", "two/f.mkv"],
    },
  ])("$name", ({ entries, labels }) => {
    expect(distinctLabels(entries.map(([label, path]) => ({ label, path })))).toEqual(labels);
  });
});
