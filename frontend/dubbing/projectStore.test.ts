import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { NodePageServices } from "../shell/bridge/nodePageServices";
import { newSegment, projectFiles, type DubbingProject } from "./project";
import {
  bindActiveRuns,
  DAMAGED_FILE_MESSAGE,
  deleteDubbingProject,
  dubbingProjectDir,
  INVALID_ID_MESSAGE,
  listDubbingProjectIds,
  loadDubbingProject,
  NOT_A_PROJECT_MESSAGE,
  parseDubbingProject,
  readSubtitleCues,
  RUN_ACTIVE_MESSAGE,
  saveDubbingProject,
} from "./projectStore";
import { useSubtitleFolder } from "./subtitleFilesKit";

function project(id: string, updatedAt = 1): DubbingProject {
  return {
    id,
    schemaVersion: 1,
    mediaPath: "/videos/film.mkv",
    audioTrackIndex: 0,
    sourceLanguage: "en",
    targetLanguage: "de",
    segments: [newSegment(1, 2, "Hello.", "")],
    speakers: [],
    references: [],
    speakerCounter: 0,
    createdAt: 1,
    updatedAt,
  };
}

describe("project records", () => {
  it.each([
    ["/data/p/abc", "/data/p/abc/stems/dialogue.wav", "/data/p/abc/references/speaker_001/ref-1.wav"],
    ["/data/p/abc//", "/data/p/abc/stems/dialogue.wav", "/data/p/abc/references/speaker_001/ref-1.wav"],
    ["C:\\Data\\p\\abc\\", "C:\\Data\\p\\abc\\stems\\dialogue.wav", "C:\\Data\\p\\abc\\references\\speaker_001\\ref-1.wav"],
  ])("joins the paths of %s with its own separator", (folder, stem, clip) => {
    const paths = projectFiles(folder);
    expect(paths.dialogueStem).toBe(stem);
    expect(paths.referenceClip("speaker_001", "ref-1")).toBe(clip);
  });

  it("names a take by speaker, line, fingerprint and stamp", () => {
    expect(projectFiles("/p").generatedLine("speaker_002", "seg-1", "f00d", "lq2x")).toBe("/p/generated/speaker_002/seg-1-f00d-lq2x.wav");
  });

  it("makes a line with a seg id and the tag only when given", () => {
    const line = newSegment(1, 2, "a", "b");
    expect(line.id).toMatch(/^seg-[0-9a-f-]{36}$/);
    expect("speakerTag" in line).toBe(false);
    expect(newSegment(1, 2, "a", "b", "ANNA").speakerTag).toBe("ANNA");
  });
});

describe("parseDubbingProject", () => {
  it.each([
    ["{ not json", DAMAGED_FILE_MESSAGE],
    ["[1, 2]", NOT_A_PROJECT_MESSAGE],
    ['"text"', NOT_A_PROJECT_MESSAGE],
    ['{"id": 5, "schemaVersion": 1}', NOT_A_PROJECT_MESSAGE],
    [
      '{"id": "dub-1"}',
      "This dubbing project was saved by a different version of the app (format undefined; this version opens format 1). Update the app to open it.",
    ],
    [
      '{"id": "dub-1", "schemaVersion": 2}',
      "This dubbing project was saved by a different version of the app (format 2; this version opens format 1). Update the app to open it.",
    ],
  ])("refuses %s", (text, message) => {
    expect(() => parseDubbingProject(text)).toThrow(message);
  });

  it("keeps unknown fields of a format-1 file", () => {
    expect(parseDubbingProject('{"id": "dub-1", "schemaVersion": 1, "extra": true}')).toEqual({ id: "dub-1", schemaVersion: 1, extra: true });
  });
});

describe("store on the mock bridge", () => {
  let bridge: MockBridge;
  const folder = () => `${bridge.dirs.appData}/dubbing_projects`;

  beforeEach(() => {
    bridge = new MockBridge().install();
  });
  afterEach(() => {
    bindActiveRuns(null);
    bridge.uninstall();
  });

  it.each(["a/b", "a.b", "a b", ""])("refuses the id %j before touching a file", async (id) => {
    await expect(loadDubbingProject(id)).rejects.toThrow(INVALID_ID_MESSAGE);
    await expect(deleteDubbingProject(id)).rejects.toThrow(INVALID_ID_MESSAGE);
    await expect(dubbingProjectDir(id)).rejects.toThrow(INVALID_ID_MESSAGE);
    await expect(saveDubbingProject(project(id))).rejects.toThrow(INVALID_ID_MESSAGE);
    expect(bridge.fs.journal).toEqual([]);
  });

  it("does not save a record whose own id leads out of the folder", async () => {
    await expect(saveDubbingProject(project("../x"))).rejects.toThrow(INVALID_ID_MESSAGE);
    expect(bridge.fs.filePaths()).toEqual([]);
  });

  it("loads null for a missing file and the stored record for a saved one", async () => {
    expect(await loadDubbingProject("dub-1")).toBeNull();
    const saved = project("dub-1", 7);
    await saveDubbingProject(saved);
    expect(await loadDubbingProject("dub-1")).toEqual(saved);
    expect(bridge.fs.text(`${folder()}/dub-1.json`)).toContain('\n  "id": "dub-1"');
  });

  it("runs save, save, load in the order asked", async () => {
    const first = saveDubbingProject(project("dub-1", 1));
    const second = saveDubbingProject(project("dub-1", 2));
    const loaded = loadDubbingProject("dub-1");
    await Promise.all([first, second]);
    expect((await loaded)?.updatedAt).toBe(2);
  });

  it("keeps the earlier file when the rename of a save fails", async () => {
    await saveDubbingProject(project("dub-1", 1));
    const path = `${folder()}/dub-1.json`;
    bridge.fs.failOn("rename", `${path}.tmp`, "Disk full");
    await expect(saveDubbingProject(project("dub-1", 2))).rejects.toThrow("Disk full");
    expect((await loadDubbingProject("dub-1"))?.updatedAt).toBe(1);
    expect(bridge.fs.filePaths()).toEqual([path]);
  });

  it("lists the project files only, and makes a missing folder", async () => {
    expect(await listDubbingProjectIds()).toEqual([]);
    expect(bridge.fs.isDir(folder())).toBe(true);
    bridge.fs.seed(`${folder()}/dub-a.json`, "{}");
    bridge.fs.seed(`${folder()}/dub-b.json.tmp`, "{}");
    bridge.fs.seed(`${folder()}/notes.txt`, "");
    bridge.fs.seed(`${folder()}/dub-a/source/transcript.srt`, "");
    bridge.fs.mkdir(`${folder()}/odd.json`, true);
    expect(await listDubbingProjectIds()).toEqual(["dub-a"]);
    bridge.fs.failOn("readDir", folder(), "Permission denied (os error 13)");
    expect(await listDubbingProjectIds()).toEqual([]);
  });

  it.each([
    ["only the file", [`dub-1.json`]],
    ["only the folder", [`dub-1/stems/dialogue.wav`]],
    ["both", [`dub-1.json`, `dub-1/mix/dub.flac`]],
  ])("deletes a project with %s", async (_, present) => {
    for (const name of present) bridge.fs.seed(`${folder()}/${name}`, "x");
    bridge.fs.seed(`${folder()}/dub-2.json`, "{}");
    await deleteDubbingProject("dub-1");
    expect(bridge.fs.filePaths()).toEqual([`${folder()}/dub-2.json`]);
    expect(bridge.fs.isDir(`${folder()}/dub-1`)).toBe(false);
  });

  it("refuses to delete a project while its run is active", async () => {
    bridge.fs.seed(`${folder()}/dub-1.json`, "{}");
    bindActiveRuns({ isRunning: (id) => id === "dub-1" });
    await expect(deleteDubbingProject("dub-1")).rejects.toThrow(RUN_ACTIVE_MESSAGE);
    expect(bridge.fs.text(`${folder()}/dub-1.json`)).toBe("{}");
    bindActiveRuns({ isRunning: () => false });
    await deleteDubbingProject("dub-1");
    expect(bridge.fs.filePaths()).toEqual([]);
  });
});

describe("store on real files", () => {
  let services: NodePageServices;
  beforeEach(() => {
    services = new NodePageServices().install();
  });
  afterEach(() => {
    services.uninstall();
    services.dispose();
  });

  it("saves, lists and deletes", async () => {
    const folder = join(services.folders.appData, "dubbing_projects");
    const kept = project("dub-2");
    await saveDubbingProject(project("dub-1"));
    await saveDubbingProject(kept);
    const projectFolder = await dubbingProjectDir("dub-1");
    writeFileSync(join(projectFolder, "take.wav"), "RIFF");
    expect((await listDubbingProjectIds()).sort()).toEqual(["dub-1", "dub-2"]);
    await deleteDubbingProject("dub-1");
    expect(readdirSync(folder)).toEqual(["dub-2.json"]);
    expect(await loadDubbingProject("dub-2")).toEqual(kept);
  });
});

describe("readSubtitleCues", () => {
  const { put, path } = useSubtitleFolder();

  const SSA = [
    "[Script Info]",
    "ScriptType: v4.00+",
    "",
    "[Events]",
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
    "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hi{\\i0} there",
    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\pos(10,10)}EXIT",
    "",
  ].join("\n");

  it.each([
    ["notes.txt", "1\n00:00:01,000 --> 00:00:02,000\nHello\nthere\n", [{ startTime: 1, endTime: 2, text: "Hello\nthere", restylable: true }]],
    [
      "film.srt",
      SSA,
      [
        { startTime: 1, endTime: 2.5, text: "{\\i1}Hi{\\i0} there", restylable: true },
        { startTime: 3, endTime: 4, text: "{\\pos(10,10)}EXIT", restylable: false },
      ],
    ],
    ["old.srt", Buffer.from("1\n00:00:01,000 --> 00:00:02,000\nStra\xdfe\n", "latin1"), [{ startTime: 1, endTime: 2, text: "Straße", restylable: true }]],
  ])("reads %s", async (name, contents, cues) => {
    expect(await readSubtitleCues(put(name, contents))).toEqual(cues.map((cue) => expect.objectContaining(cue)));
  });

  it("names the file when it holds no cue", async () => {
    await expect(readSubtitleCues(put("empty.srt", ""))).rejects.toThrow(
      "No subtitles found in empty.srt. Dubbing reads SubRip, WebVTT and SubStation files.",
    );
  });

  it("passes on the shell's failure for a missing file", async () => {
    await expect(readSubtitleCues(path("gone.srt"))).rejects.toThrow();
    expect(existsSync(path("gone.srt"))).toBe(false);
  });
});
