import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { createActionRegistry } from "../actions";
import { exportRunResults } from "./exportResults";
import { FixedRun, lectureRun } from "../screen/resultsTestRun";

const registry = createActionRegistry();
let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

function lecture(): FixedRun {
  const { snapshot, values } = lectureRun();
  return new FixedRun(snapshot, undefined, values);
}

describe("exportRunResults", () => {
  it("offers the workflow's name and the three writings in the save dialog", async () => {
    bridge.scriptDialog("save", null);
    expect(await exportRunResults(lecture(), registry)).toBeNull();
    expect(bridge.dialogsShown[0].args).toMatchObject({
      defaultPath: "Lecture subtitles results.json",
      filters: [
        { name: "JSON (everything)", extensions: ["json"] },
        { name: "CSV (a row per file and step)", extensions: ["csv"] },
        { name: "Text (readable)", extensions: ["txt"] },
      ],
    });
    expect(bridge.fs.journal).toEqual([]);
  });

  // The dialog answers only a path: the writing follows it, whichever filter was showing.
  it.each([
    { chosen: "/home/tester/results.txt", starts: "Lecture subtitles — completed-with-errors\n" },
    { chosen: "/home/tester/results.CSV", starts: "file,path,file status,step,step status,summary,error,found\r\n" },
    { chosen: "/home/tester/results", starts: '{\n  "workflow": "Lecture subtitles",\n' },
    { chosen: "/home/tester/results.json", starts: '{\n  "workflow": "Lecture subtitles",\n' },
  ])("writes $chosen through a temporary file in the writing of its extension", async ({ chosen, starts }) => {
    bridge.scriptDialog("save", chosen);
    expect(await exportRunResults(lecture(), registry)).toBe(chosen);
    expect(bridge.fs.text(chosen)?.startsWith(starts)).toBe(true);
    expect(bridge.fs.journal).toEqual([`writeText ${chosen}.tmp`, `rename ${chosen}.tmp -> ${chosen}`]);
  });

  it("says so in a message box when the file cannot be written, and keeps the old file", async () => {
    const path = "/home/tester/results.json";
    bridge.fs.seed(path, "old");
    bridge.fs.failOn("rename", path, "Permission denied (os error 13)");
    bridge.scriptDialog("save", path);
    expect(await exportRunResults(lecture(), registry)).toBeNull();
    expect(bridge.fs.text(path)).toBe("old");
    expect(bridge.fs.text(`${path}.tmp`)).toBeUndefined();
    expect(bridge.dialogsShown.at(-1)).toEqual({
      kind: "message",
      args: { text: "Permission denied (os error 13)", title: "Could not export the results", kind: "error" },
    });
  });

  it("does nothing without a run", async () => {
    expect(await exportRunResults(new FixedRun(null), registry)).toBeNull();
    expect(bridge.dialogsShown).toEqual([]);
  });
});
