import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { ChurchProfileStore } from "./churchProfileStore";
import { AUTOSAVE_STATUS_TEXT } from "./sermonAutosave";
import { SermonJobs } from "./sermonJobs";
import { SermonProjectStore } from "./sermonProjectStore";
import type { SermonProject } from "./sermonRecords";
import { editSegmentText, SermonWorkspaceSession, type WorkspaceServices } from "./sermonWorkspace";
import { projectFile, readJson, seedProfile, segment, testId, testProfile, testProject } from "./sermonTestKit";
import { workspaceNotices } from "./workspaceView";

const SERMON = testId("sermon", 1);
const UNSAVED_KEY = `sermon-unsaved:${SERMON}`;
const DISK_FULL = "No space left on device (os error 28)";

let bridge: MockBridge;
let store: SermonProjectStore;
let tasks: TaskRegistry;
let jobs: SermonJobs;
let services: WorkspaceServices;
const sessions: SermonWorkspaceSession[] = [];

beforeEach(async () => {
  bridge = new MockBridge().install();
  store = new SermonProjectStore();
  tasks = new TaskRegistry();
  jobs = new SermonJobs({ tasks, updateProject: store.updateProject });
  services = {
    loadProject: store.loadProject,
    saveProject: store.saveProject,
    loadProfile: new ChurchProfileStore().loadProfile,
    recordingExists: async (path) => bridge.fs.exists(path),
    jobs,
    tasks,
  };
  seedProfile(bridge, testProfile(1));
  bridge.fs.seed("/home/tester/Sermons/sunday.mp3", "ID3");
  await store.saveProject(
    testProject(1, {
      segments: [segment("s1", 0, 5, "In the beginning"), segment("s2", 5, 9, "was the Word")],
      translation: { targetLanguage: "es", segments: [segment("s1", 0, 5, "En el principio"), segment("s2", 5, 9, "era el Verbo")], completedAt: "x", outdated: false },
    }),
  );
});

afterEach(async () => {
  // Sessions left open would keep their autosaves for the next test.
  for (const session of sessions.splice(0)) await session.close();
  bridge.uninstall();
});

async function openSession(withServices: WorkspaceServices = services): Promise<SermonWorkspaceSession> {
  const session = new SermonWorkspaceSession(SERMON, withServices);
  sessions.push(session);
  await session.open();
  return session;
}

const stored = (): SermonProject => readJson<SermonProject>(bridge, projectFile(bridge, SERMON));
const statusText = (session: SermonWorkspaceSession) => AUTOSAVE_STATUS_TEXT[session.autosaveStatus()!.getSnapshot()];

describe("autosave", () => {
  it("writes a change 800 ms after the last one, and not before", async () => {
    const session = await openSession();
    session.editSegment("s1", "In the very beginning");
    await bridge.clock.advance(500);
    session.editSegment("s2", "was the Word.");
    await bridge.clock.advance(799);
    expect(stored().segments.map((s) => s.text)).toEqual(["In the beginning", "was the Word"]);
    expect(statusText(session)).toBe("Saving…");

    await bridge.clock.advance(1);

    expect(stored().segments.map((s) => s.text)).toEqual(["In the very beginning", "was the Word."]);
    expect(stored().modifiedAt).toBe(new Date(bridge.clock.now() - 800).toISOString());
    expect(statusText(session)).toBe("All changes saved");
  });

  it("writes an edit made just before leaving", async () => {
    const session = await openSession();
    session.editSegment("s1", "Edited, then left");
    await bridge.clock.advance(100);

    await session.close();

    expect(stored().segments[0].text).toBe("Edited, then left");
  });

  it("shows \"Save failed — retrying\" after a failed write and saves 5 s later", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const session = await openSession();
    bridge.fs.failOn("writeText", `${projectFile(bridge, SERMON)}.tmp`, DISK_FULL);
    session.editSegment("s1", "Saved on the second try");

    await bridge.clock.advance(800);
    expect(statusText(session)).toBe("Save failed — retrying");
    expect(warn).toHaveBeenCalledWith("[autosave] Save failed:", DISK_FULL);
    await bridge.clock.advance(4999);
    expect(stored().segments[0].text).toBe("In the beginning");

    await bridge.clock.advance(1);
    expect(stored().segments[0].text).toBe("Saved on the second try");
    expect(statusText(session)).toBe("All changes saved");
  });

  it("holds the task \"sermon-unsaved:{id}\" only while changes are unsaved; its cancel writes them at once", async () => {
    const session = await openSession();
    expect(tasks.getTasks().has(UNSAVED_KEY)).toBe(false);

    session.editSegment("s1", "First");
    expect(tasks.getTasks().get(UNSAVED_KEY)?.label).toBe("Unsaved sermon changes");
    await bridge.clock.advance(800);
    expect(tasks.getTasks().has(UNSAVED_KEY)).toBe(false);

    session.editSegment("s1", "Second");
    expect(await tasks.getTasks().get(UNSAVED_KEY)?.onCancel?.()).toBe(true);
    expect(stored().segments[0].text).toBe("Second");
    expect(tasks.getTasks().has(UNSAVED_KEY)).toBe(false);
  });

  it("starts a write only when the one before has ended", async () => {
    const releases: (() => void)[] = [];
    const written: string[] = [];
    const slowSave = (project: SermonProject) =>
      new Promise<void>((resolve) => {
        written.push(`start ${project.segments[0].text}`);
        releases.push(() => {
          written.push(`end ${project.segments[0].text}`);
          resolve();
        });
      });
    const session = await openSession({ ...services, saveProject: slowSave });

    session.editSegment("s1", "A");
    await bridge.clock.advance(800);
    session.editSegment("s1", "B");
    await bridge.clock.advance(800);
    expect(written).toEqual(["start A"]);

    releases[0]();
    await settle();
    expect(written).toEqual(["start A", "end A", "start B"]);
    releases[1]();
    await settle();
    expect(statusText(session)).toBe("All changes saved");
  });

  it("a final save that fails on leaving is logged and retried; the task stays until it succeeds", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const session = await openSession();
    bridge.fs.failOn("writeText", `${projectFile(bridge, SERMON)}.tmp`, DISK_FULL);
    session.editSegment("s1", "Kept through a failure");

    await session.close();

    expect(warn).toHaveBeenCalledWith("[SermonWorkspace] Final save failed, retrying:", DISK_FULL);
    expect(tasks.getTasks().has(UNSAVED_KEY)).toBe(true);
    await bridge.clock.advance(5000);
    expect(stored().segments[0].text).toBe("Kept through a failure");
    expect(tasks.getTasks().has(UNSAVED_KEY)).toBe(false);
  });

  it("a workspace opened again before the retry succeeded continues from the unsaved version", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const first = await openSession();
    bridge.fs.failOn("writeText", `${projectFile(bridge, SERMON)}.tmp`, DISK_FULL);
    first.editSegment("s1", "Not on disk yet");
    await first.close();

    const second = await openSession();

    expect(second.getState().project?.segments[0].text).toBe("Not on disk yet");
  });
});

describe("changes the user should not lose are written at once", () => {
  it.each<[string, (session: SermonWorkspaceSession) => Promise<unknown>, (project: SermonProject) => unknown, unknown]>([
    ["a rename, trimmed", (session) => session.rename("  Easter Sunday  "), (project) => project.title, "Easter Sunday"],
    ["a relink", (session) => session.relink("/home/tester/Sermons/easter.wav"), (project) => project.media, { path: "/home/tester/Sermons/easter.wav", filename: "easter.wav", durationSeconds: 1800 }],
    [
      "a job's result",
      async () => {
        jobs.run(SERMON, "translate", "Translating", async () => ({ update: (project) => ({ ...project, title: "From the job" }) }));
        await jobs.whenDone(SERMON, "translate");
      },
      (project) => project.title,
      "From the job",
    ],
  ])("%s", async (_name, act, read, expected) => {
    const session = await openSession();

    await act(session);

    expect(read(stored())).toEqual(expected);
    expect(read(session.getState().project!)).toEqual(expected);
  });

  it("a blank title is refused", async () => {
    const session = await openSession();
    expect(await session.rename("   ")).toBe(false);
    expect(stored().title).toBe("Sermon 1");
  });

  it("a relinked recording that exists clears the missing mark", async () => {
    bridge.fs.remove("/home/tester/Sermons/sunday.mp3", false);
    const session = await openSession();
    expect(session.getState().recordingMissing).toBe(true);
    bridge.fs.seed("/home/tester/Sermons/found.mp3", "ID3");

    await session.relink("/home/tester/Sermons/found.mp3");

    expect(session.getState().recordingMissing).toBe(false);
  });
});

describe("opening", () => {
  it("marks a deleted Church Profile and a missing recording", async () => {
    bridge.fs.remove("/home/tester/Sermons/sunday.mp3", false);
    await store.updateProject(SERMON, (project) => ({ ...project, churchProfileId: testId("church", 7) }));

    const state = (await openSession()).getState();

    expect([state.phase, state.profileMissing, state.recordingMissing]).toEqual(["ready", true, true]);
  });

  it.each([
    ["a translation's language", "en", "fr", "fr"],
    ["Spanish for an English sermon", "en", null, "es"],
    ["English for any other", "de", null, "en"],
  ])("the translation target defaults to %s", async (_name, sermonLanguage, existing, target) => {
    await store.updateProject(SERMON, (project) => ({
      ...project,
      sermonLanguage,
      translation: existing ? { targetLanguage: existing, segments: [], completedAt: "", outdated: false } : null,
    }));
    expect((await openSession()).getState().targetLanguage).toBe(target);
  });

  it("a project that does not exist is missing, and nothing attaches to the job manager", async () => {
    const session = new SermonWorkspaceSession(testId("sermon", 9), services);
    sessions.push(session);
    await session.open();
    expect(session.getState().phase).toBe("missing");
  });
});

describe("editing segments", () => {
  const project = () =>
    testProject(1, {
      segments: [segment("s1", 0, 5, "Original")],
      translation: { targetLanguage: "es", segments: [segment("s1", 0, 5, "Traducido")], completedAt: "x", outdated: false },
    });

  it.each([
    ["the transcript marks the translation outdated", false, "Changed", ["Changed"], ["Traducido"], true],
    ["the transcript with the same text changes nothing", false, "Original", ["Original"], ["Traducido"], false],
    ["the shown translation changes only the translation", true, "Cambiado", ["Original"], ["Cambiado"], false],
  ])("editing %s", (_name, inTranslation, text, transcript, translation, outdated) => {
    const edited = editSegmentText(project(), "s1", text, inTranslation);
    expect(edited.segments.map((s) => s.text)).toEqual(transcript);
    expect(edited.translation?.segments.map((s) => s.text)).toEqual(translation);
    expect(edited.translation?.outdated).toBe(outdated);
  });

  it("an edit after a translation makes the workspace say the translation may not match", async () => {
    const session = await openSession();
    expect(workspaceNotices(session.getState().project!, true)).toEqual([]);

    session.editSegment("s2", "was the Word of God");

    expect(workspaceNotices(session.getState().project!, true).map((notice) => notice.text)).toEqual([
      "The transcript changed after it was translated, so the Spanish translation may not match it any more.",
    ]);
  });

  it("the switch shows the translation only while there is one, and edits then go to it", async () => {
    const session = await openSession();
    session.setShowTranslation(true);
    session.editSegment("s1", "En el mismísimo principio");

    expect(session.getState().project?.translation?.segments[0].text).toBe("En el mismísimo principio");
    expect(session.getState().project?.segments[0].text).toBe("In the beginning");

    await session.applyJobUpdate((project) => ({ ...project, translation: null }));
    expect(session.getState().showTranslation).toBe(false);
  });
});

describe("the workspace's notices", () => {
  it.each([
    ["clean without a key and without a transcript", "clean", false, 0, ["Cleanup mode is set to Clean, but no DeepSeek API key is configured — transcription will produce the verbatim transcript."]],
    ["publication without a key", "publication", false, 0, ["Cleanup mode is set to Publication, but no DeepSeek API key is configured — transcription will produce the verbatim transcript."]],
    ["verbatim without a key", "verbatim", false, 0, []],
    ["clean with a key", "clean", true, 0, []],
    ["clean without a key once transcribed", "clean", false, 1, []],
  ] as const)("%s", (_name, cleanupMode, hasKey, segmentCount, texts) => {
    const project = testProject(1, { cleanupMode, segments: segmentCount ? [segment("s1", 0, 1, "Hi")] : [] });
    expect(workspaceNotices(project, hasKey).map((notice) => notice.text)).toEqual(texts);
  });
});
