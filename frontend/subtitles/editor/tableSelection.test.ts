// @vitest-environment node
import { describe, expect, test } from "vitest";
import { clickRow, EMPTY_SELECTION, keepListed, moveFocus, selectAll, selectOnly, type Selection } from "./tableSelection";

const ROWS = ["a", "b", "c", "d", "e"];
const ids = (selection: Selection) => [...selection.ids].sort();

describe("clicks", () => {
  test.each<[string, Selection, string, { toggle?: boolean; range?: boolean }, string[], string | null]>([
    ["a click replaces the selection", { ids: new Set(["a", "b"]), anchor: "a", focus: "b" }, "d", {}, ["d"], "d"],
    ["Ctrl adds a block", selectOnly("b"), "d", { toggle: true }, ["b", "d"], "d"],
    ["Ctrl takes a selected block away", { ids: new Set(["b", "d"]), anchor: "b", focus: "d" }, "b", { toggle: true }, ["d"], "b"],
    ["Shift selects from the anchor down", selectOnly("b"), "d", { range: true }, ["b", "c", "d"], "b"],
    ["Shift selects from the anchor up", selectOnly("d"), "a", { range: true }, ["a", "b", "c", "d"], "d"],
    ["Shift without an anchor selects the block", EMPTY_SELECTION, "c", { range: true }, ["c"], "c"],
  ])("%s", (_, start, id, modifiers, selected, anchor) => {
    const next = clickRow(start, ROWS, id, modifiers);
    expect(ids(next)).toEqual(selected);
    expect(next.anchor).toBe(anchor);
    expect(next.focus).toBe(id);
  });
});

describe("the keyboard", () => {
  test.each<[string, Selection, number, boolean, string[], string]>([
    ["Down moves the focus and selects it", selectOnly("b"), 1, false, ["c"], "c"],
    ["Up at the top stays", selectOnly("a"), -1, false, ["a"], "a"],
    ["Down from nothing takes the first row", EMPTY_SELECTION, 1, false, ["a"], "a"],
    ["Up from nothing takes the last row", EMPTY_SELECTION, -1, false, ["e"], "e"],
    ["Shift+Down extends the range from the anchor", { ids: new Set(["b", "c"]), anchor: "b", focus: "c" }, 1, true, ["b", "c", "d"], "d"],
    ["Shift+Up shrinks it again", { ids: new Set(["b", "c", "d"]), anchor: "b", focus: "d" }, -1, true, ["b", "c"], "c"],
  ])("%s", (_, start, delta, extend, selected, focus) => {
    const next = moveFocus(start, ROWS, delta, extend);
    expect(ids(next)).toEqual(selected);
    expect(next.focus).toBe(focus);
  });

  test("Ctrl+A selects every listed row", () => {
    expect(ids(selectAll(["b", "d"]))).toEqual(["b", "d"]);
    expect(selectAll([])).toBe(EMPTY_SELECTION);
  });

  test("the selection keeps only rows still listed", () => {
    const start: Selection = { ids: new Set(["a", "c", "e"]), anchor: "a", focus: "e" };
    const rows = (names: string[]) => names.map((id) => ({ id }));
    const kept = keepListed(start, rows(["c", "d", "e"]));
    expect(ids(kept)).toEqual(["c", "e"]);
    expect(kept.anchor).toBeNull();
    expect(kept.focus).toBe("e");
    expect(keepListed(start, rows(ROWS))).toBe(start);
    expect(keepListed(EMPTY_SELECTION, [])).toBe(EMPTY_SELECTION);
  });
});
