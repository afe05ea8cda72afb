import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { actionRegistry } from "../../actions";
import { node, workflow } from "../../model/testWorkflows";
import type { WorkflowDefinition } from "../../model/types";
import { StepPicker } from "./StepPicker";
import { matchingActions, nextTab, wrapIndex } from "./stepSearch";

/** Subtitle files → Clean up. */
const CLEANED = workflow([node("in", "input.subtitles"), node("clean", "subtitles.cleanup", {}, { label: "" })], ["in.subtitles->clean.subtitles"]);

function showPicker(definition: WorkflowDefinition = CLEANED, after: { id?: string } = { id: "clean" }) {
  const afterId = after.id;
  const onAdd = vi.fn();
  const onClose = vi.fn();
  render(<StepPicker open definition={definition} afterId={afterId} onAdd={onAdd} onClose={onClose} />);
  return { onAdd, onClose };
}

const search = () => screen.getByRole("textbox", { name: "Search steps" });
const type = (query: string) => fireEvent.change(search(), { target: { value: query } });
const press = (key: string, shiftKey = false) => fireEvent.keyDown(search(), { key, shiftKey });
const titles = () => screen.queryAllByRole("option").map((option) => option.querySelector(".font-medium")!.textContent);
const highlighted = () => screen.getAllByRole("option").find((option) => option.getAttribute("aria-selected") === "true")?.querySelector(".font-medium")?.textContent;
const tabs = () => screen.getAllByRole("tab").map((tab) => tab.textContent);
const chosenTab = () => screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;

describe("matching", () => {
  test.each([
    { query: "sub text", titles: ["Image subtitle files", "Convert to text", "Extract subtitles", "Extract image subtitles", "Position"] },
    { query: "  TEXT   Sub ", titles: ["Image subtitle files", "Convert to text", "Extract subtitles", "Extract image subtitles", "Position"] },
    { query: "audio track", titles: ["Inspect media", "Select audio track", "Extract audio"] },
    { query: "output", titles: ["Embed in video", "Export"] },
    { query: "", titles: actionRegistry.list().map((action) => action.title) },
  ])("“$query” needs every word somewhere in the title, description or category", ({ query, titles: expected }) => {
    expect(matchingActions(actionRegistry.list(), query).map((action) => action.title)).toEqual(expected);
  });

  test("one word alone matches more than the two together", () => {
    expect(matchingActions(actionRegistry.list(), "sub")).toHaveLength(17);
  });
});

describe("wrapping", () => {
  test.each([
    { index: 4, delta: 1, count: 5, expected: 0 },
    { index: 0, delta: -1, count: 5, expected: 4 },
    { index: 2, delta: 1, count: 5, expected: 3 },
    { index: 0, delta: 1, count: 0, expected: 0 },
  ])("$index moved by $delta in $count is $expected", ({ index, delta, count, expected }) => {
    expect(wrapIndex(index, delta, count)).toBe(expected);
  });

  test.each([
    { from: "output", delta: 1, expected: "all" },
    { from: "all", delta: -1, expected: "output" },
    { from: "media", delta: 1, expected: "transcription" },
  ] as const)("tab $from moved by $delta is $expected", ({ from, delta, expected }) => {
    expect(nextTab(from, delta)).toBe(expected);
  });
});

describe("step picker", () => {
  test("the search field, its placeholder after the step, the Esc hint and the footer", () => {
    showPicker();
    expect((search() as HTMLInputElement).placeholder).toBe("Add a step after Clean up…");
    expect(document.activeElement).toBe(search());
    for (const text of ["Esc", "Up and down to move", "Enter to add", "Tab to switch category"]) expect(screen.getByText(text)).toBeTruthy();
  });

  test("at the end of the workflow the placeholder only asks to search", () => {
    showPicker(CLEANED, {});
    expect((search() as HTMLInputElement).placeholder).toBe("Search steps…");
  });

  test("the list keeps the words' matches grouped in category order; the tab counts follow the query", () => {
    showPicker();
    expect(tabs()).toEqual(["All 21", "Input 3", "Media 5", "Transcription 1", "Subtitles 10", "Output 2"]);
    type("sub text");
    expect(tabs()).toEqual(["All 5", "Input 1", "Media 2", "Transcription 0", "Subtitles 2", "Output 0"]);
    const groups = screen.getAllByRole("group");
    expect(groups.map((group) => group.getAttribute("aria-label"))).toEqual(["Input", "Media", "Subtitles"]);
    expect(titles()).toEqual(["Image subtitle files", "Extract subtitles", "Extract image subtitles", "Convert to text", "Position"]);
  });

  test("a category tab shows only its group", () => {
    showPicker();
    fireEvent.click(screen.getByRole("tab", { name: "Output 2" }));
    expect(titles()).toEqual(["Embed in video", "Export"]);
    expect(highlighted()).toBe("Embed in video");
  });

  test("a step that cannot follow Clean up shows why, greyed out, and a click does nothing", () => {
    const { onAdd } = showPicker();
    type("inspect");
    const [entry] = screen.getAllByRole("option");
    expect(entry.getAttribute("aria-disabled")).toBe("true");
    expect(within(entry).getByText("Inspect media needs Video, but Clean up passes on Cleaned.")).toBeTruthy();
    expect(within(entry).queryByText(actionRegistry.get("media.inspect")!.description)).toBeNull();
    fireEvent.click(entry);
    expect(onAdd).not.toHaveBeenCalled();
  });

  test("a step that fits shows its description and is added by a click", () => {
    const { onAdd } = showPicker();
    type("translate");
    const [entry] = screen.getAllByRole("option");
    expect(entry.getAttribute("aria-disabled")).toBeNull();
    expect(within(entry).getByText(actionRegistry.get("subtitles.translate")!.description)).toBeTruthy();
    fireEvent.click(entry);
    expect(onAdd).toHaveBeenCalledWith("subtitles.translate");
  });

  test("an empty workflow refuses every step but the inputs", () => {
    showPicker(workflow([]), {});
    const refused = screen.getAllByRole("option").filter((option) => option.getAttribute("aria-disabled") === "true");
    expect(refused).toHaveLength(18);
    expect(within(refused[0]).getByText("Inspect media cannot start a workflow. Add an input first: Video or audio files, or Subtitle files.")).toBeTruthy();
  });

  test("Up and Down move the highlight and wrap; Enter adds the highlighted step", () => {
    const { onAdd } = showPicker();
    type("sub text");
    expect(highlighted()).toBe("Image subtitle files");
    press("ArrowUp");
    expect(highlighted()).toBe("Position");
    press("ArrowDown");
    expect(highlighted()).toBe("Image subtitle files");
    press("ArrowDown");
    press("ArrowDown");
    expect(highlighted()).toBe("Extract image subtitles");
    press("Enter");
    expect(onAdd).toHaveBeenCalledWith("media.extractImageSubtitles");
  });

  test("Down on the last entry wraps to the first", () => {
    showPicker();
    fireEvent.click(screen.getByRole("tab", { name: "Output 2" }));
    press("ArrowDown");
    expect(highlighted()).toBe("Export");
    press("ArrowDown");
    expect(highlighted()).toBe("Embed in video");
  });

  test("Tab and Shift+Tab move between categories, wrapping, with the highlight back on the first entry", () => {
    showPicker();
    press("ArrowDown");
    press("ArrowDown");
    press("Tab", true);
    expect(chosenTab()).toBe("Output 2");
    press("ArrowDown");
    expect(highlighted()).toBe("Export");
    press("Tab");
    expect(chosenTab()).toBe("All 21");
    expect(highlighted()).toBe("Video or audio files");
    press("Tab");
    expect(chosenTab()).toBe("Input 3");
  });

  test("hovering an entry highlights it, and typing puts the highlight back on the first match", () => {
    showPicker();
    fireEvent.mouseEnter(screen.getAllByRole("option")[3]);
    expect(highlighted()).toBe("Inspect media");
    type("clean");
    expect(highlighted()).toBe("Clean up");
  });

  test("no match says so, and Enter adds nothing", () => {
    const { onAdd } = showPicker();
    type("xyz");
    expect(screen.getByText("No step matches “xyz”.")).toBeTruthy();
    expect(screen.queryAllByRole("option")).toEqual([]);
    press("Enter");
    expect(onAdd).not.toHaveBeenCalled();
  });

  test("Escape closes it", () => {
    const { onClose } = showPicker();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
