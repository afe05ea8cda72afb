import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { dubProject, line } from "./dubbingTestKit";
import { gate } from "./run/fakeDubbingHost";
import { ProjectList } from "./projectList";
import { saveDubbingProject } from "./projectStore";
import { NO_LINES_YET } from "./views";

describe("the home screen's list", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = new MockBridge().install();
  });
  afterEach(() => bridge.uninstall());

  it("lists newest first, with counts only when the runtime is known, and a damaged file as an error", async () => {
    await saveDubbingProject(dubProject({ id: "dub-old", updatedAt: 5, segments: [line("a", 0, 1)] }));
    await saveDubbingProject(dubProject({ id: "dub-new", updatedAt: 9 }));
    bridge.fs.writeText(`${bridge.dirs.appData}/dubbing_projects/dub-bad.json`, "{");
    const list = new ProjectList();
    await list.load(null);
    const { entries, errors, loading } = list.getSnapshot();
    expect(entries.map((e) => [e.project.id, e.counts])).toEqual([
      ["dub-new", NO_LINES_YET],
      ["dub-old", ""],
    ]);
    expect(errors).toEqual(["This dubbing project file is damaged and cannot be read."]);
    expect(loading).toBe(false);
    await list.load({ engine: "chatterbox", engineVersion: "1", settings: {} });
    expect(list.getSnapshot().entries[1].counts).toBe("1 not started");
  });

  it("never ends on an older load that finishes after a newer one", async () => {
    const slow = gate<null>();
    let calls = 0;
    const list = new ProjectList({
      fileInfo: () => {
        calls += 1;
        return calls === 1 ? slow.promise : Promise.resolve(null);
      },
    });
    const tts = { engine: "chatterbox", engineVersion: "1", settings: {} };
    // The first load waits on the file facts of the project's one voice sample; it listed only dub-1.
    await saveDubbingProject(dubProject({ id: "dub-1", segments: [line("a", 0, 1)], speakers: [], references: [{ id: "r1", speakerId: "s1", filePath: "/r.wav", sourceStartSec: 0, sourceEndSec: 1, warnings: [], source: "auto" }] }));
    const older = list.load(tts);
    await saveDubbingProject(dubProject({ id: "dub-2", updatedAt: 3 }));
    await list.load(tts);
    expect(list.getSnapshot().entries.map((e) => e.project.id)).toEqual(["dub-2", "dub-1"]);
    slow.open(null);
    await older;
    expect(list.getSnapshot().entries.map((e) => e.project.id)).toEqual(["dub-2", "dub-1"]);
  });
});
