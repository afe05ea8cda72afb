import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { ChurchProfileStore } from "./churchProfileStore";
import { SermonProjectStore } from "./sermonProjectStore";
import type { SermonProject, SermonSummary } from "./sermonRecords";
import {
  fileCalls,
  indexFile,
  profileFile,
  projectFile,
  projectsFolder,
  readJson,
  seedProfile,
  seedProject,
  testId,
  testProfile,
  testProject,
} from "./sermonTestKit";

let bridge: MockBridge;
let projects: SermonProjectStore;
let profiles: ChurchProfileStore;

beforeEach(() => {
  bridge = new MockBridge().install();
  projects = new SermonProjectStore();
  profiles = new ChurchProfileStore();
});
afterEach(() => bridge.uninstall());

const indexIds = (): string[] => readJson<SermonSummary[]>(bridge, indexFile(bridge)).map((entry) => entry.id).sort();

describe("sermonProjectStore", () => {
  it("rebuilds the index when a project file was deleted by hand", async () => {
    await projects.saveProject(testProject(1));
    await projects.saveProject(testProject(2));
    bridge.fs.remove(projectFile(bridge, testId("sermon", 1)), false);

    const listed = await projects.listProjects();

    expect(listed.map((entry) => entry.id)).toEqual([testId("sermon", 2)]);
    expect(indexIds()).toEqual([testId("sermon", 2)]);
  });

  it("rebuilds the index when a project file appears that it does not list, and newest first", async () => {
    seedProject(bridge, testProject(1, { modifiedAt: "2026-02-01T00:00:00.000Z" }));
    seedProject(bridge, testProject(2, { modifiedAt: "2026-03-01T00:00:00.000Z" }));
    bridge.fs.seed(indexFile(bridge), JSON.stringify([{ id: testId("sermon", 1), title: "Old", date: null, churchProfileId: "", modifiedAt: "" }]));

    const listed = await projects.listProjects();

    expect(listed.map((entry) => [entry.id, entry.title])).toEqual([
      [testId("sermon", 2), "Sermon 2"],
      [testId("sermon", 1), "Sermon 1"],
    ]);
  });

  it("uses an index that matches the folder without reading the project files", async () => {
    seedProject(bridge, testProject(1));
    const summary: SermonSummary = { id: testId("sermon", 1), title: "From the index", date: null, churchProfileId: "", modifiedAt: "x" };
    bridge.fs.seed(indexFile(bridge), JSON.stringify([summary]));

    expect(await projects.listProjects()).toEqual([summary]);
    expect(bridge.fs.journal.filter((entry) => entry.startsWith("writeText"))).toEqual([]);
  });

  it.each([
    ["not JSON", "{ broken"],
    ["not a list", JSON.stringify({ id: "x" })],
  ])("rebuilds an index that is %s", async (_name, text) => {
    seedProject(bridge, testProject(1));
    bridge.fs.seed(indexFile(bridge), text);

    expect((await projects.listProjects()).map((entry) => entry.id)).toEqual([testId("sermon", 1)]);
    expect(indexIds()).toEqual([testId("sermon", 1)]);
  });

  it("skips an unreadable project file with its log line, and lists the rest", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    seedProject(bridge, testProject(1));
    bridge.fs.seed(projectFile(bridge, testId("sermon", 2)), "{ not json");

    const listed = await projects.listProjects();

    expect(listed.map((entry) => entry.id)).toEqual([testId("sermon", 1)]);
    expect(warn).toHaveBeenCalledWith(`[sermonProjectStore] Skipping unreadable project ${projectFile(bridge, testId("sermon", 2))}:`, expect.any(String));
  });

  it("keeps both of two saves made at once in the index", async () => {
    await Promise.all([projects.saveProject(testProject(1)), projects.saveProject(testProject(2))]);

    expect(indexIds()).toEqual([testId("sermon", 1), testId("sermon", 2)]);
  });

  it("replaces a project's index entry when it is saved again", async () => {
    await projects.saveProject(testProject(1));
    await projects.saveProject(testProject(1, { title: "Renamed" }));

    expect(readJson<SermonSummary[]>(bridge, indexFile(bridge))).toEqual([
      { id: testId("sermon", 1), title: "Renamed", date: null, churchProfileId: testId("church", 1), modifiedAt: testProject(1).modifiedAt },
    ]);
  });

  it("leaves files whose names are no sermon id out of the list", async () => {
    seedProject(bridge, testProject(1));
    bridge.fs.seed(`${projectsFolder(bridge)}/notes.json`, JSON.stringify(testProject(2)));

    expect((await projects.listProjects()).map((entry) => entry.id)).toEqual([testId("sermon", 1)]);
    // The next list finds the index in agreement and writes nothing.
    bridge.fs.journal.length = 0;
    await projects.listProjects();
    expect(bridge.fs.journal.filter((entry) => !entry.startsWith("mkdir"))).toEqual([]);
  });

  it("updates a stored project with the change and the time of the update", async () => {
    await projects.saveProject(testProject(1));
    await bridge.clock.advance(60_000);

    expect(await projects.updateProject(testId("sermon", 1), (project) => ({ ...project, title: "Updated" }))).toBe(true);

    const stored = readJson<SermonProject>(bridge, projectFile(bridge, testId("sermon", 1)));
    expect([stored.title, stored.modifiedAt]).toEqual(["Updated", new Date(bridge.clock.now()).toISOString()]);
    expect(readJson<SermonSummary[]>(bridge, indexFile(bridge))[0].title).toBe("Updated");
  });

  it("answers false for an update of a project that does not exist, and writes nothing", async () => {
    expect(await projects.updateProject(testId("sermon", 9), (project) => project)).toBe(false);
    expect(bridge.fs.filePaths()).toEqual([]);
  });

  it("deletes the project's file and its index entry", async () => {
    await projects.saveProject(testProject(1));
    await projects.saveProject(testProject(2));

    await projects.deleteProject(testId("sermon", 1));

    expect(bridge.fs.text(projectFile(bridge, testId("sermon", 1)))).toBeUndefined();
    expect(indexIds()).toEqual([testId("sermon", 2)]);
  });

  it("counts the projects of a profile", async () => {
    await projects.saveProject(testProject(1, { churchProfileId: testId("church", 1) }));
    await projects.saveProject(testProject(2, { churchProfileId: testId("church", 2) }));
    await projects.saveProject(testProject(3, { churchProfileId: testId("church", 1) }));

    expect(await projects.countProjectsOfProfile(testId("church", 1))).toBe(2);
  });

  it("reads a project file's fields, taking the id from the file's name", async () => {
    bridge.fs.seed(projectFile(bridge, testId("sermon", 1)), JSON.stringify({ ...testProject(1), id: testId("sermon", 5), segments: [{ id: "s1", startTime: 1, endTime: 2, text: "Hi" }, { id: 2 }] }));

    const loaded = await projects.loadProject(testId("sermon", 1));

    expect(loaded?.id).toBe(testId("sermon", 1));
    expect(loaded?.segments).toEqual([{ id: "s1", index: 1, startTime: 1, endTime: 2, text: "Hi" }]);
  });
});

describe("ids that are not the record's shape name no file", () => {
  it.each(["../x", "church-1", `../${testId("sermon", 1)}`, `${testId("sermon", 1)}/..`, ""])("%j is not found and nothing is read", async (id) => {
    seedProject(bridge, testProject(1));
    seedProfile(bridge, testProfile(1));
    bridge.calls.length = 0;

    expect(await projects.loadProject(id)).toBeNull();
    expect(await profiles.loadProfile(id)).toBeNull();
    expect(await projects.updateProject(id, (project) => project)).toBe(false);
    await projects.deleteProject(id);
    await profiles.deleteProfile(id);

    expect(fileCalls(bridge)).toEqual([]);
  });

  it("a sermon id is not a profile id, nor the other way round", async () => {
    seedProject(bridge, testProject(1));
    seedProfile(bridge, testProfile(1));

    expect(await profiles.loadProfile(testId("sermon", 1))).toBeNull();
    expect(await projects.loadProject(testId("church", 1))).toBeNull();
    expect(await projects.loadProject(testId("sermon", 1))).not.toBeNull();
  });
});

describe("churchProfileStore", () => {
  const withVocabulary = (vocabulary: string) => testProfile(1, { vocabulary });

  it.each([
    ["900 characters", "a".repeat(900), null],
    ["900 characters with spaces around them", `  ${"a".repeat(900)}\n`, null],
    ["901 characters", "a".repeat(901), "Church vocabulary is over the 900 character limit (901 characters). Shorten it before saving."],
    ["1,234 characters, grouped", "a".repeat(1234), "Church vocabulary is over the 900 character limit (1,234 characters). Shorten it before saving."],
  ])("a vocabulary of %s", async (_name, vocabulary, refusal) => {
    const saving = profiles.saveProfile(withVocabulary(vocabulary));
    if (refusal === null) {
      await saving;
      expect(readJson<{ vocabulary: string }>(bridge, profileFile(bridge, testId("church", 1))).vocabulary).toBe(vocabulary);
    } else {
      await expect(saving).rejects.toThrow(refusal);
      expect(bridge.fs.text(profileFile(bridge, testId("church", 1)))).toBeUndefined();
    }
  });

  it("lists the profiles by name and skips an unreadable one with its log line", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    seedProfile(bridge, testProfile(1, { name: "Zion Chapel" }));
    seedProfile(bridge, testProfile(2, { name: "Ebenezer" }));
    seedProfile(bridge, testProfile(3, { name: "" }));
    bridge.fs.seed(profileFile(bridge, testId("church", 4)), "[1, 2");

    expect((await profiles.listProfiles()).map((profile) => profile.name)).toEqual(["", "Ebenezer", "Zion Chapel"]);
    expect(warn).toHaveBeenCalledWith(`[churchProfileStore] Skipping unreadable profile ${profileFile(bridge, testId("church", 4))}:`, expect.any(String));
  });

  it("deletes a profile's file; the sermons that use it keep its id", async () => {
    seedProfile(bridge, testProfile(1));
    await projects.saveProject(testProject(1, { churchProfileId: testId("church", 1) }));

    await profiles.deleteProfile(testId("church", 1));

    expect(bridge.fs.text(profileFile(bridge, testId("church", 1)))).toBeUndefined();
    expect((await projects.loadProject(testId("sermon", 1)))?.churchProfileId).toBe(testId("church", 1));
  });
});
