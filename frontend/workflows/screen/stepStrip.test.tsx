import { describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { JobState, TaskState, TaskStatus } from "../run/runTypes";
import { cardLabel, cardsPerRow, rollUp, rollUpView, rowWindow, stripCards, stripRows, stripWidth } from "./stepStrip";
import { stepFeeds } from "../model/editing";
import { node, testRegistry, workflow } from "../model/testWorkflows";
import { WorkflowStepStrip } from "./WorkflowStepStrip";
import type { WorkflowIssue } from "../model/types";

const count = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

describe("rows", () => {
  test.each([
    { name: "unmeasured: 1200 wide, five a row", container: null, cards: 7, rows: [5, 2] },
    { name: "1248 wide holds five beside the end slot", container: 1248, cards: 10, rows: [5, 5] },
    { name: "548 wide: two a row", container: 548, cards: 5, rows: [2, 2, 1] },
    { name: "1078 wide: five a row but only four beside the end slot", container: 1078, cards: 5, rows: [4, 1] },
    { name: "1078 wide, ten cards: the last full row gives up its last card", container: 1078, cards: 10, rows: [5, 4, 1] },
    { name: "a narrow window still shows one a row", container: 120, cards: 2, rows: [1, 1] },
  ])("$name", ({ container, cards, rows }) => {
    expect(stripRows(count(cards), stripWidth(container)).map((row) => row.length)).toEqual(rows);
  });

  test.each([
    { width: 1200, perRow: 5 },
    { width: 1023, perRow: 4 },
    { width: 1024, perRow: 5 },
    { width: 0, perRow: 1 },
  ])("$width wide takes $perRow cards a row", ({ width, perRow }) => {
    expect(cardsPerRow(width)).toBe(perRow);
  });

  test("the rows keep every card in order", () => {
    expect(stripRows(count(10), stripWidth(1078)).flat()).toEqual(count(10));
  });
});

type TaskSketch = TaskStatus | "not needed";

function job(statuses: TaskSketch[]): JobState[] {
  return statuses.map((sketch, index) => ({
    key: `in|/f/${index}`,
    number: index + 1,
    label: `${index}.mkv`,
    sourcePath: `/f/${index}.mkv`,
    sourceNodeId: "in",
    status: "running",
    tasks: {
      step: { nodeId: "step", status: sketch === "not needed" ? "skipped" : sketch, notNeeded: sketch === "not needed" } as TaskState,
    },
  }));
}

describe("rows drawn", () => {
  const many = Array.from({ length: 100 }, () => 100);
  test.each([
    { name: "few rows are all drawn", heights: [100, 100, 100], top: 5000, height: 300, expected: { from: 0, to: 3, before: 0, after: 0 } },
    { name: "without a view every row is drawn", heights: many, top: 0, height: null, expected: { from: 0, to: 100, before: 0, after: 0 } },
    { name: "the top of the strip: the rows in view and two more", heights: many, top: 0, height: 300, expected: { from: 0, to: 5, before: 0, after: 9500 } },
    { name: "the middle: two more on either side", heights: many, top: 5050, height: 300, expected: { from: 48, to: 56, before: 4800, after: 4400 } },
    { name: "the strip below the view still draws its first rows", heights: many, top: -800, height: 300, expected: { from: 0, to: 3, before: 0, after: 9700 } },
    { name: "the end", heights: many, top: 9800, height: 300, expected: { from: 96, to: 100, before: 9600, after: 0 } },
    { name: "past the end the last rows stay drawn", heights: many, top: 20000, height: 300, expected: { from: 97, to: 100, before: 9700, after: 0 } },
    {
      name: "drawn heights count, not the estimate",
      heights: [...Array.from({ length: 40 }, () => 100), ...Array.from({ length: 60 }, () => 300)],
      top: 4000,
      height: 300,
      expected: { from: 38, to: 43, before: 3800, after: 17100 },
    },
  ])("$name", ({ heights, top, height, expected }) => {
    expect(rowWindow(heights, top, height)).toEqual(expected);
  });
});

describe("roll-up", () => {
  test.each([
    { name: "running: spinner and finished of total", statuses: ["running", "succeeded", "failed", "pending"], view: { icon: "progress_activity", text: "1/4", tooltip: "1 running" } },
    { name: "failed with nothing running: the failed count", statuses: ["failed", "succeeded", "failed", "skipped"], view: { icon: "error", text: "2", tooltip: "2 failed" } },
    { name: "all succeeded: done", statuses: ["succeeded", "succeeded"], view: { icon: "check_circle", text: "", tooltip: "Done for every file" } },
    { name: "nothing to do counts as done", statuses: ["succeeded", "not needed"], view: { icon: "check_circle", text: "", tooltip: "Done for every file" } },
    {
      name: "after a stop: only the files it finished count",
      statuses: ["succeeded", "succeeded", "cancelled", "cancelled", "cancelled"],
      view: { icon: null, text: "2/5", tooltip: "Done for 2 of 5 files, stopped for 3" },
    },
    { name: "stopped everywhere: none of the files", statuses: ["cancelled", "cancelled"], view: { icon: null, text: "0/2", tooltip: "Done for 0 of 2 files, stopped for 2" } },
    {
      name: "skipped after an earlier failure is not done",
      statuses: ["succeeded", "skipped", "pending", "cancelled"],
      view: { icon: null, text: "1/4", tooltip: "Done for 1 of 4 files, stopped for 1, skipped for 1" },
    },
  ] as const)("$name", ({ statuses, view }) => {
    const roll = rollUp(job([...statuses]), "step");
    expect(roll && rollUpView(roll)).toEqual(view);
  });

  test.each([
    { name: "nothing started", statuses: ["pending", "pending"] as TaskStatus[] },
    { name: "no task of the step", statuses: [] as TaskStatus[] },
  ])("$name: nothing shown", ({ statuses }) => {
    expect(rollUp(job(statuses), "step")).toBeNull();
  });
});

/** Subtitle files → Clean up → Create subtitle file, and a Shift fed by Clean up, listed last. */
const BRANCHED = workflow(
  [node("in", "input.subtitles"), node("clean", "subtitles.cleanup"), node("file", "subtitles.makeFile"), node("shift", "subtitles.shift", {}, { label: "Later" })],
  ["in.subtitles->clean.subtitles", "clean.subtitles->file.subtitles", "clean.subtitles->shift.subtitles"],
);

describe("cards", () => {
  test("numbers, titles, links and what else a step uses", () => {
    const cards = stripCards(stepFeeds(BRANCHED), testRegistry, new Map());
    expect(cards.map(({ number, title, linked, alsoUses }) => ({ number, title, linked, alsoUses }))).toEqual([
      { number: 1, title: "Subtitle files", linked: false, alsoUses: [] },
      { number: 2, title: "Clean up", linked: true, alsoUses: [] },
      { number: 3, title: "Create subtitle file", linked: true, alsoUses: [] },
      { number: 4, title: "Later", linked: false, alsoUses: [2] },
    ]);
  });

  test("an unknown action's card says it is not available, and the label carries the issues", () => {
    const issue: WorkflowIssue = { severity: "error", code: "missing-action", message: "Gone.", nodeId: "old" };
    const definition = workflow([node("old", "retired.step")]);
    const [card] = stripCards(stepFeeds(definition), testRegistry, new Map([["old", [issue]]]));
    expect(card).toMatchObject({ known: false, icon: "help", summary: "Not available in this version" });
    expect(cardLabel(card)).toBe("Step 1: retired.step. Not available in this version. Needs attention: Gone.");
  });
});

describe("the strip", () => {
  function showStrip(selectedId: string | null = null) {
    const onSelect = vi.fn();
    const onInsertAfter = vi.fn();
    const onAddAtEnd = vi.fn();
    const cards = stripCards(stepFeeds(BRANCHED), testRegistry, new Map());
    render(<WorkflowStepStrip cards={cards} selectedId={selectedId} rollUps={new Map()} onSelect={onSelect} onInsertAfter={onInsertAfter} onAddAtEnd={onAddAtEnd} />);
    return { onSelect, onInsertAfter, onAddAtEnd };
  }

  test("a step that does not use the one before is joined by a dashed connector that says so", () => {
    showStrip();
    const connectors = screen.getAllByTestId("connector");
    expect(connectors.map((connector) => connector.dataset.linked)).toEqual(["true", "true", "false"]);
    expect(connectors[2].getAttribute("title")).toBe("Step 4 does not use step 3; it only comes after it");
    expect(connectors[0].getAttribute("title")).toBeNull();
    expect(screen.getByText("Also uses step 2")).toBeTruthy();
  });

  test("“+” buttons insert after their step or add at the end", () => {
    const { onInsertAfter, onAddAtEnd } = showStrip();
    fireEvent.click(screen.getByRole("button", { name: "Insert a step after step 2" }));
    expect(onInsertAfter).toHaveBeenCalledWith("clean");
    fireEvent.click(screen.getByRole("button", { name: "Add a step at the end" }));
    expect(onAddAtEnd).toHaveBeenCalled();
  });

  test("clicking selects, arrows move the selection, and empty space clears it", () => {
    const { onSelect } = showStrip("clean");
    const card = screen.getByRole("button", { name: /^Step 2: Clean up/ });
    expect(card.getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(card, { key: "ArrowRight" });
    expect(onSelect).toHaveBeenLastCalledWith("file");
    expect(document.activeElement?.getAttribute("data-node")).toBe("file");
    fireEvent.keyDown(card, { key: "ArrowLeft" });
    expect(onSelect).toHaveBeenLastCalledWith("in");
    fireEvent.click(screen.getByRole("button", { name: /^Step 4: Later/ }));
    expect(onSelect).toHaveBeenLastCalledWith("shift");
    fireEvent.click(screen.getByTestId("step-strip"));
    expect(onSelect).toHaveBeenLastCalledWith(null);
  });

  test("the first card's left arrow and the last card's right arrow go nowhere", () => {
    const { onSelect } = showStrip();
    fireEvent.keyDown(screen.getByRole("button", { name: /^Step 1:/ }), { key: "ArrowLeft" });
    fireEvent.keyDown(screen.getByRole("button", { name: /^Step 4:/ }), { key: "ArrowRight" });
    expect(onSelect).not.toHaveBeenCalled();
  });
});

describe("a long strip in a scrolling page", () => {
  const LONG = workflow(Array.from({ length: 200 }, (_, index) => node(`s${index + 1}`, "subtitles.shift")));

  /** A page 600 high that scrolls; the strip's top moves up as it scrolls. */
  function page() {
    const main = document.createElement("main");
    main.style.overflowY = "auto";
    document.body.appendChild(main);
    let scrolled = 0;
    Object.defineProperty(main, "clientHeight", { value: 600 });
    Object.defineProperty(main, "scrollTop", { get: () => scrolled, set: (value: number) => (scrolled = value) });
    const rect = (top: number) => ({ top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return rect(this.dataset.testid === "step-strip" ? -scrolled : 0);
    });
    return { main, scrolled: () => scrolled };
  }

  const drawnNumbers = () => screen.getAllByTestId("step-card").map((card) => Number(/^Step (\d+)/.exec(card.getAttribute("aria-label") ?? "")?.[1]));

  test("only the rows in view and two more are drawn; a step selected out of view is scrolled to and drawn", () => {
    const { main, scrolled } = page();
    const cards = stripCards(stepFeeds(LONG), testRegistry, new Map());
    const props = { cards, rollUps: new Map(), onSelect: vi.fn(), onInsertAfter: vi.fn(), onAddAtEnd: vi.fn() };
    const { rerender } = render(<WorkflowStepStrip {...props} selectedId={null} />, { container: main });
    expect(drawnNumbers()).toEqual(Array.from({ length: 35 }, (_, index) => index + 1));

    rerender(<WorkflowStepStrip {...props} selectedId="s150" />);
    expect(scrolled()).toBeGreaterThan(0);
    const numbers = drawnNumbers();
    expect(numbers).toContain(150);
    expect(numbers).not.toContain(1);
    expect(screen.getByRole("button", { name: /^Step 150:/ }).getAttribute("aria-pressed")).toBe("true");
    cleanup();
    main.remove();
  });

  test("its first drawing, before the page has been looked at, draws no card it then drops", () => {
    const { main } = page();
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(600);
    // Every card ever made, whether it stayed in the page or not.
    const added = new Set<string>();
    const setAttribute = Element.prototype.setAttribute;
    vi.spyOn(Element.prototype, "setAttribute").mockImplementation(function (this: Element, name: string, value: string) {
      if (name === "data-node") added.add(value);
      setAttribute.call(this, name, value);
    });
    const cards = stripCards(stepFeeds(LONG), testRegistry, new Map());
    render(<WorkflowStepStrip cards={cards} rollUps={new Map()} selectedId={null} onSelect={vi.fn()} onInsertAfter={vi.fn()} onAddAtEnd={vi.fn()} />, {
      container: main,
    });
    expect([...added].sort()).toEqual(drawnNumbers().map((number) => `s${number}`).sort());
    cleanup();
    main.remove();
  });
});
