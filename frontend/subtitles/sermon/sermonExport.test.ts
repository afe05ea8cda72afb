import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { annotationTime, exportFileNames, exportSermon } from "./sermonExport";
import type { SermonProject } from "./sermonRecords";
import { segment, testProject, testReference } from "./sermonTestKit";

const FOLDER = "/home/tester/Export";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.fs.mkdir(FOLDER, true);
});
afterEach(() => bridge.uninstall());

describe("file names", () => {
  it.each([
    ["only characters files cannot have", '\\/:*?"<>|', null, "sermon.srt"],
    ["each of them replaced by a space, spaces collapsed", 'Faith/Works: "Part 2"?', null, "Faith Works Part 2.srt"],
    ["control characters", "Easter\tSunday\u0007\nService", null, "Easter Sunday Service.srt"],
    ["a reserved device name", "CON", null, "sermon.srt"],
    ["a reserved device name in lower case with a digit", "com1", null, "sermon.srt"],
    ["lpt with a digit", "Lpt9", null, "sermon.srt"],
    ["a name that only starts like a device", "Conference", null, "Conference.srt"],
    ["trailing points and spaces", "He Is Risen. . .  ", null, "He Is Risen.srt"],
    ["blank", "   ", null, "sermon.srt"],
    ["a translation", "Grace", "es", "Grace.es.srt"],
    ["a reserved name's translation", "aux", "es", "sermon.es.srt"],
  ])("%s: %j", (_name, title, language, name) => {
    expect(exportFileNames(title, ["srt"], language)).toEqual([name]);
  });

  it("one name per chosen format, in their order", () => {
    expect(exportFileNames("Grace", ["srt", "vtt", "txt"], null)).toEqual(["Grace.srt", "Grace.vtt", "Grace.txt"]);
  });
});

describe("annotation times", () => {
  it.each([
    [0, "0:00"],
    [65.4, "1:05"],
    [59.6, "1:00"],
    [3599.4, "59:59"],
    [3599.5, "1:00:00"],
    [3725.6, "1:02:06"],
  ])("%s s reads %s", (seconds, text) => {
    expect(annotationTime(seconds)).toBe(text);
  });
});

function sermon(): SermonProject {
  return testProject(1, {
    title: "Sermon 1",
    segments: [
      segment("s1", 0, 4.2, "Good morning, church.", 1),
      segment("s2", 65.4, 70, "Turn with me to John 3:16.", 2),
      segment("s3", 70, 75, "   ", 3),
      segment("s4", 3725.6, 3730, "And Romans 8:28, 31-39.", 4),
    ],
    bibleReferences: [
      testReference("r1", "s2"),
      testReference("r2", "s4", { bookId: "romans", chapter: 8, startVerse: 28, endVerse: 28, status: "review" }),
      testReference("r3", "s4", { bookId: "romans", chapter: 8, startVerse: 31, endVerse: 39 }),
      testReference("r4", "s4", { bookId: "psalms", chapter: 23, startVerse: 1, endVerse: null, status: "ignored" }),
    ],
    exportPreferences: { formats: ["srt", "txt"], includeReferenceAnnotations: true, includePassageText: true },
  });
}

function answerPassages() {
  bridge.answer("bible_get_passage", (args: Record<string, unknown>) => {
    const key = `${args.book_id} ${args.chapter}:${args.start_verse}-${args.end_verse}`;
    if (key === "john 3:16-16") return { bookId: "john", bookName: "John", chapter: 3, verses: [{ verse: 16, text: "For God so loved the world..." }] };
    if (key === "romans 8:28-28") return { bookId: "romans", bookName: "Romans", chapter: 8, verses: [{ verse: 28, text: "We know that all things work together for good..." }] };
    throw "Romans 8 has no verse 39 in this translation.";
  });
}

const GOLDEN_TXT = [
  "Good morning, church.",
  "",
  "[1:05] John 3:16",
  "    16 For God so loved the world...",
  "",
  "Turn with me to John 3:16.",
  "",
  "[1:02:06] Romans 8:28",
  "    28 We know that all things work together for good...",
  "",
  "[1:02:06] Romans 8:31-39",
  "",
  "And Romans 8:28, 31-39.",
  "",
].join("\n");

describe("exporting", () => {
  it("writes the text with annotations and passage text, leaves a failed lookup out and counts it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    answerPassages();
    bridge.scriptDialog("open", [FOLDER]);

    const done = await exportSermon(sermon(), false, sermon().exportPreferences);

    expect(done).toBe(`Exported 2 files to ${FOLDER} — 1 reference could not be looked up, so its passage text was left out.`);
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.txt`)).toBe(GOLDEN_TXT);
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.srt`)).toBe(
      ["1", "00:00:00,000 --> 00:00:04,200", "Good morning, church.", "", "2", "00:01:05,400 --> 00:01:10,000", "Turn with me to John 3:16.", "", "3", "01:02:05,600 --> 01:02:10,000", "And Romans 8:28, 31-39.", ""].join("\n"),
    );
    expect(bridge.dialogsShown[0].args).toMatchObject({ title: "Choose a folder to export to", directory: true });
    // Ignored references are neither written nor looked up.
    expect(bridge.callsOf("bible_get_passage").map((args) => args.book_id)).toEqual(["john", "romans", "romans"]);
  });

  it("counts two failed lookups in the plural", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bridge.fail("bible_get_passage", "The Bible translation could not be loaded.");
    bridge.scriptDialog("open", [FOLDER]);
    const project = sermon();

    const done = await exportSermon(project, false, { ...project.exportPreferences, formats: ["txt"] });

    expect(done).toBe(`Exported 1 file to ${FOLDER} — 3 references could not be looked up, so their passage text was left out.`);
  });

  it("without passage text looks nothing up and writes the labels alone; without annotations only the text", async () => {
    bridge.scriptDialog("open", [FOLDER]).scriptDialog("open", [FOLDER]).scriptDialog("ask", true);
    const project = sermon();

    expect(await exportSermon(project, false, { formats: ["txt"], includeReferenceAnnotations: true, includePassageText: false })).toBe(`Exported 1 file to ${FOLDER}`);
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.txt`)).toBe(GOLDEN_TXT.split("\n").filter((line) => !line.startsWith("    ")).join("\n"));
    expect(bridge.callsOf("bible_get_passage")).toEqual([]);

    await exportSermon(project, false, { formats: ["txt"], includeReferenceAnnotations: false, includePassageText: true });
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.txt`)).toBe("Good morning, church.\n\nTurn with me to John 3:16.\n\nAnd Romans 8:28, 31-39.\n");
  });

  it("asks before replacing files that exist, and writes nothing when the user keeps them", async () => {
    bridge.fs.seed(`${FOLDER}/Sermon 1.vtt`, "old");
    bridge.scriptDialog("open", [FOLDER]).scriptDialog("ask", false);
    const project = sermon();

    expect(await exportSermon(project, false, { ...project.exportPreferences, formats: ["srt", "vtt"] })).toBeNull();

    const question = bridge.dialogsShown.find((shown) => shown.kind === "ask")?.args;
    expect(question).toMatchObject({ title: "Replace existing files?", okLabel: "Replace", text: `These already exist in ${FOLDER}:\nSermon 1.vtt` });
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.vtt`)).toBe("old");
    expect(bridge.fs.text(`${FOLDER}/Sermon 1.srt`)).toBeUndefined();
  });

  it("replaces them when the user agrees", async () => {
    bridge.fs.seed(`${FOLDER}/Sermon 1.vtt`, "old");
    bridge.scriptDialog("open", [FOLDER]).scriptDialog("ask", true);
    const project = sermon();

    await exportSermon(project, false, { ...project.exportPreferences, formats: ["vtt"] });

    expect(bridge.fs.text(`${FOLDER}/Sermon 1.vtt`)).toMatch(/^WEBVTT\n\n1\n00:00:00\.000 --> 00:00:04\.200\nGood morning, church\.\n/);
  });

  it("exports the translation under the language's name, with the references of its segments", async () => {
    bridge.scriptDialog("open", [FOLDER]);
    const project: SermonProject = {
      ...sermon(),
      translation: {
        targetLanguage: "es",
        segments: [segment("s1", 0, 4.2, "Buenos días, iglesia."), segment("s2", 65.4, 70, "Vayan conmigo a Juan 3:16.")],
        completedAt: "2026-01-02T00:00:00.000Z",
        outdated: false,
      },
    };

    await exportSermon(project, true, { formats: ["txt"], includeReferenceAnnotations: true, includePassageText: false });

    expect(bridge.fs.text(`${FOLDER}/Sermon 1.es.txt`)).toBe("Buenos días, iglesia.\n\n[1:05] John 3:16\n\nVayan conmigo a Juan 3:16.\n");
  });

  it("a cancelled folder dialog exports nothing; a sermon without text is refused", async () => {
    bridge.scriptDialog("open", null);
    expect(await exportSermon(sermon(), false, sermon().exportPreferences)).toBeNull();
    expect(bridge.fs.filePaths()).toEqual([]);

    await expect(exportSermon(testProject(2, { segments: [segment("s1", 0, 1, " ")] }), false, sermon().exportPreferences)).rejects.toThrow("There is no text to export yet.");
  });
});
