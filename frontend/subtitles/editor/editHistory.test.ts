// @vitest-environment node
import { describe, expect, test } from "vitest";
import { canRedo, canUndo, HISTORY_LIMIT, isDirty, markSaved, recordChange, redo, startHistory, undo, type EditHistory } from "./editHistory";

type Step = "edit" | "undo" | "redo" | "save";

function run(steps: readonly Step[], start = startHistory<number>(0)): EditHistory<number> {
  let history = start;
  let next = 1;
  for (const step of steps) {
    if (step === "edit") history = recordChange(history, next++);
    else if (step === "undo") history = undo(history);
    else if (step === "redo") history = redo(history);
    else history = markSaved(history);
  }
  return history;
}

const repeat = (step: Step, times: number): Step[] => Array.from({ length: times }, () => step);

describe("undo and redo", () => {
  test("101 changes give 100 undos", () => {
    let history = run(repeat("edit", 101));
    let undos = 0;
    while (canUndo(history)) {
      history = undo(history);
      undos++;
    }
    expect(undos).toBe(HISTORY_LIMIT);
    expect(history.present).toBe(1);
    expect(canRedo(history)).toBe(true);
  });

  test("a change to the present state itself adds nothing", () => {
    const history = startHistory({ blocks: [] });
    expect(recordChange(history, history.present)).toBe(history);
  });

  test("a change after an undo drops the undone states", () => {
    const history = run(["edit", "edit", "undo", "edit"]);
    expect(history.present).toBe(3);
    expect(history.past).toEqual([0, 1]);
    expect(canRedo(history)).toBe(false);
  });
});

describe("the saved point", () => {
  test.each<[string, Step[], boolean]>([
    ["a new document is saved", [], false],
    ["one edit is unsaved", ["edit"], true],
    ["undoing the edit is saved again", ["edit", "undo"], false],
    ["saving and then undoing is unsaved", ["edit", "save", "undo"], true],
    ["... and redoing is saved again", ["edit", "save", "undo", "redo"], false],
    ["a save after 100 edits, then one more edit, is unsaved", [...repeat("edit", 100), "save", "edit"], true],
    ["... and undoing that edit is saved", [...repeat("edit", 100), "save", "edit", "undo"], false],
    ["a save, two undos, then two new edits is unsaved", ["edit", "edit", "save", "undo", "undo", "edit", "edit"], true],
    ["... and stays unsaved whatever is undone", ["edit", "edit", "save", "undo", "undo", "edit", "edit", "undo", "undo"], true],
    ["a saved state that fell off the end never reads as saved", ["save", ...repeat("edit", 101), ...repeat("undo", 100)], true],
    ["a save at the oldest kept state can be undone back to", [...repeat("edit", 100), ...repeat("undo", 100), "save", ...repeat("redo", 100), ...repeat("undo", 100)], false],
    ["... until one more edit pushes it off the end", [...repeat("edit", 100), ...repeat("undo", 100), "save", ...repeat("redo", 100), "edit", ...repeat("undo", 100)], true],
    ["a save after undoing, redone to, is saved", ["edit", "edit", "undo", "save", "redo", "undo"], false],
  ])("%s", (_, steps, dirty) => {
    expect(isDirty(run(steps))).toBe(dirty);
  });

  test("a restored document with unsaved edits starts unsaved and stays so until saved", () => {
    const restored = startHistory(0, false);
    expect(isDirty(restored)).toBe(true);
    expect(isDirty(run(["edit", "undo"], restored))).toBe(true);
    expect(isDirty(run(["edit", "save"], restored))).toBe(false);
  });

  test("edits made while a save was writing stay unsaved, and undoing them reaches the written state", () => {
    const written = run(["edit"]);
    const later = recordChange(written, 99);
    const saved = markSaved(later, written.present);
    expect(isDirty(saved)).toBe(true);
    expect(isDirty(undo(saved))).toBe(false);
  });

  test("a written state the history no longer holds leaves the document unsaved", () => {
    expect(isDirty(markSaved(run(["edit"]), 12345))).toBe(true);
  });
});
