import { describe, expect, it } from "vitest";
import { convertibleExtensions, mediaExtensions, subtitleExtensions } from "../../media/mediaKinds";
import type { ActionDefinition, ExpandContext, ExpandResult, PathFacts } from "../model/actionTypes";
import { FakeHost } from "../run/runnerTestKit";
import { block } from "./stepTestKit";
import { mergeWithDefaults } from "../model/workflowModel";
import { inputConvertibleAction, inputMediaAction, inputSubtitlesAction } from "./inputActions";

/** A host over a small tree of files: folders are listed recursively, like the back end's scans. */
class TreeHost extends FakeHost {
  constructor(readonly tree: string[], readonly unreadable = new Map<string, string>()) {
    super();
    const listing = (extensions: readonly string[]) => async (given: string) => {
      const folder = given.replace(/\/+$/, "");
      const failure = this.unreadable.get(folder);
      if (failure) throw new Error(failure);
      return this.tree.filter((path) => path.startsWith(`${folder}/`) && extensions.some((ext) => path.toLowerCase().endsWith(`.${ext}`)));
    };
    this.listMedia = listing(mediaExtensions);
    this.listSubtitles = listing(subtitleExtensions);
    this.listConvertible = listing(convertibleExtensions);
  }

  override async pathInfo(given: string): Promise<PathFacts> {
    const path = given.replace(/\/+$/, "");
    if (path.startsWith("/locked")) throw new Error("Permission denied");
    const isFile = this.tree.includes(path);
    const isDirectory = !isFile && this.tree.some((file) => file.startsWith(`${path}/`));
    return { exists: isFile || isDirectory, isFile, isDirectory, size: 1, modified: 0 };
  }
}

function context(host: FakeHost): ExpandContext {
  return { host, signal: new AbortController().signal, log: () => undefined };
}

async function expand(action: ActionDefinition, host: FakeHost, paths: string[], includeSubfolders = true): Promise<ExpandResult> {
  return action.expand!(mergeWithDefaults(action, { paths, includeSubfolders }), context(host));
}

const shape = (result: ExpandResult) => ({
  items: result.items.map(({ path, relativeDir, viaFolder }) => ({ path, relativeDir, viaFolder })),
  skipped: result.skipped,
});

const films = ["/n/deep/x.mkv", "/f/top.mkv", "/f/a/one.mp4", "/f/a/b/two.wav", "/f/notes.txt", "/g/movie.MP4", "/g/movie.mp4.txt", "/g/x.srt"];

describe("the video or audio input", () => {
  it.each([
    {
      name: "a folder with only nested files and subfolders off",
      paths: ["/n"],
      subfolders: false,
      items: [],
      skipped: [{ path: "/n", reason: "No video or audio files directly in this folder (subfolders are not included)." }],
    },
    {
      name: "a folder with subfolders, giving relative folders",
      paths: ["/f"],
      subfolders: true,
      items: [
        { path: "/f/top.mkv", relativeDir: "", viaFolder: true },
        { path: "/f/a/one.mp4", relativeDir: "a", viaFolder: true },
        { path: "/f/a/b/two.wav", relativeDir: "a/b", viaFolder: true },
      ],
      skipped: [],
    },
    {
      name: "a folder without subfolders keeping the direct files",
      paths: ["/f/"],
      subfolders: false,
      items: [{ path: "/f/top.mkv", relativeDir: "", viaFolder: true }],
      skipped: [],
    },
    {
      name: "files in any letter case, and a name that only contains an extension",
      paths: ["/g/movie.MP4", "/g/movie.mp4.txt"],
      subfolders: true,
      items: [{ path: "/g/movie.MP4", relativeDir: "", viaFolder: false }],
      skipped: [
        {
          path: "/g/movie.mp4.txt",
          reason: "Not a supported video or audio file. Supported: .mp4 .mkv .avi .mov .wmv .flv .webm .m4v .mpg .mpeg .mp3 .wav .m4a .aac .ogg .flac .wma.",
        },
      ],
    },
    {
      name: "blank, missing and unreadable entries",
      paths: ["   ", "/gone.mkv", "/locked/x.mkv"],
      subfolders: true,
      items: [],
      skipped: [
        { path: "   ", reason: "An empty entry." },
        { path: "/gone.mkv", reason: "Does not exist, or the app has no permission to see it." },
        { path: "/locked/x.mkv", reason: "Could not be read: Permission denied" },
      ],
    },
    {
      name: "a file added through its folder and directly, counted once as direct",
      paths: ["/f", "/f/a/one.mp4"],
      subfolders: true,
      items: [
        { path: "/f/top.mkv", relativeDir: "", viaFolder: true },
        { path: "/f/a/one.mp4", relativeDir: "", viaFolder: false },
        { path: "/f/a/b/two.wav", relativeDir: "a/b", viaFolder: true },
      ],
      skipped: [],
    },
    {
      name: "a folder without media files",
      paths: ["/g/empty"],
      subfolders: true,
      items: [],
      skipped: [{ path: "/g/empty", reason: "No video or audio files." }],
    },
  ])("$name", async ({ paths, subfolders, items, skipped }) => {
    const host = new TreeHost([...films, "/g/empty/readme.md"]);
    expect(shape(await expand(inputMediaAction, host, paths, subfolders))).toEqual({ items, skipped });
  });

  it("skips a folder whose listing fails", async () => {
    const host = new TreeHost(films, new Map([["/f", "scan failed"]]));
    expect((await expand(inputMediaAction, host, ["/f"])).skipped).toEqual([{ path: "/f", reason: "The folder could not be scanned: scan failed" }]);
  });

  it("loads a file that is still there as a video, and fails one that has gone", async () => {
    const host = new TreeHost(films);
    const [top] = (await expand(inputMediaAction, host, ["/f/top.mkv"])).items;
    expect(await top.load(context(host))).toEqual({ media: { type: "media-file", path: "/f/top.mkv", name: "top.mkv" } });
    host.tree.splice(host.tree.indexOf("/f/top.mkv"), 1);
    await expect(top.load(context(host))).rejects.toThrow("The file is no longer there.");
    expect(inputMediaAction.describe?.({})).toBe("Video");
  });
});

describe("the subtitle input", () => {
  it("takes the language from the file name and keeps an ASS file's text", async () => {
    const host = new TreeHost(["/s/Film.en.forced.srt", "/s/Film.ass", "/s/Film.sdh.srt"]);
    host.readSubtitles = async (path) =>
      path.endsWith(".ass") ? { blocks: [block(1, 2, "Hi")], format: "ass", assText: "[Script Info]" } : { blocks: [block(1, 2, "Hi"), block(3, 4, "Yo")], format: "srt" };
    const { items, skipped } = await expand(inputSubtitlesAction, host, ["/s", "/s/notes.txt"]);
    expect(skipped).toEqual([{ path: "/s/notes.txt", reason: "Does not exist, or the app has no permission to see it." }]);
    const loaded = await Promise.all(items.map((item) => item.load(context(host))));
    expect(loaded.map(({ subtitles }) => subtitles)).toEqual([
      expect.objectContaining({ language: "en", sourceFormat: "srt", origin: "file", sourcePath: "/s/Film.en.forced.srt" }),
      { type: "subtitles", blocks: [expect.anything()], sourceFormat: "ass", assSource: "[Script Info]", language: "und", origin: "file", sourcePath: "/s/Film.ass" },
      expect.objectContaining({ language: "und", sourcePath: "/s/Film.sdh.srt" }),
    ]);
    expect(inputSubtitlesAction.describe?.(loaded[0])).toBe("2 subtitles");
  });
});

describe("the image subtitle input", () => {
  it.each([
    { name: "a VobSub pair added as its .sub", tree: ["/v/Film.sub", "/v/Film.idx"], paths: ["/v/Film.sub"], items: [["/v/Film.idx", "vobsub"]] },
    { name: "a VobSub pair in a folder", tree: ["/v/Film.sub", "/v/Film.idx"], paths: ["/v"], items: [["/v/Film.idx", "vobsub"]] },
    { name: "a .sub alone", tree: ["/v/Film.sub"], paths: ["/v/Film.sub"], items: [["/v/Film.sub", "microdvd"]] },
    { name: "a .sup", tree: ["/v/Film.SUP"], paths: ["/v/Film.SUP"], items: [["/v/Film.SUP", "sup"]] },
  ])("$name", async ({ tree, paths, items }) => {
    const host = new TreeHost(tree);
    const result = await expand(inputConvertibleAction, host, paths);
    const loaded = await Promise.all(result.items.map((item) => item.load(context(host))));
    expect(loaded.map(({ file }) => (file.type === "raw-subtitle-file" ? [file.path, file.format] : []))).toEqual(items);
    expect(result.skipped).toEqual([]);
  });

  it.each([
    { path: "/v/Film.srt", reason: "Not a .sup, .idx or .sub file. Text subtitles (SRT, WebVTT, ASS) go in the Subtitle files input." },
    { path: "/locked/a.sup", reason: "Does not exist, or the app has no permission to see it." },
    { path: "/v", reason: "No .sup, .idx or .sub files here." },
  ])("skips $path", async ({ path, reason }) => {
    const host = new TreeHost(["/v/Film.srt"]);
    expect((await expand(inputConvertibleAction, host, [path])).skipped).toEqual([{ path, reason }]);
  });
});
