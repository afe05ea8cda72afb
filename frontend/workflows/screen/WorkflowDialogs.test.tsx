import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import type { NameDialogMode, OpenDialogState } from "./screenController";
import { NameDialog, OpenWorkflowDialog, TemplatesDialog, savedLine } from "./WorkflowDialogs";

const READABLE = { id: "wf-1", name: "Talks", updatedAt: "2026-03-01T09:00:00.000Z", nodeCount: 6, fileName: "wf-1.json" };
const DAMAGED = { id: "b", name: "b.json", updatedAt: "", nodeCount: 0, fileName: "b.json", error: "The file is damaged: it is not valid JSON." };

function showList(state: Partial<OpenDialogState>) {
  const handlers = { onOpen: vi.fn(), onRename: vi.fn(), onDuplicate: vi.fn(), onDelete: vi.fn(), onImport: vi.fn(), onClose: vi.fn() };
  render(<OpenWorkflowDialog state={{ loading: false, entries: [], listError: null, error: null, ...state }} openId="wf-1" {...handlers} />);
  return handlers;
}

describe("the open dialog", () => {
  test.each([
    { name: "while listing", state: { loading: true }, text: "Loading…" },
    { name: "nothing saved", state: {}, text: "No saved workflows yet. Build one, or start from a template." },
    { name: "a listing failure", state: { listError: "The saved workflows could not be listed: Permission denied" }, text: "The saved workflows could not be listed: Permission denied" },
  ])("$name", ({ state, text }) => {
    showList(state);
    expect(screen.getByText(text)).toBeTruthy();
  });

  test("each workflow: the open one marked, its steps and time, or its error and no Open button", () => {
    const handlers = showList({ entries: [READABLE, DAMAGED] });
    const [talks, damaged] = screen.getAllByTestId("saved-workflow");
    expect(within(talks).getByText("Open", { selector: "span" })).toBeTruthy();
    expect(within(talks).getByText(savedLine(READABLE))).toBeTruthy();
    expect(savedLine(READABLE)).toBe(`6 steps · saved ${new Date("2026-03-01T09:00:00.000Z").toLocaleString()}`);
    expect(within(damaged).getByText("The file is damaged: it is not valid JSON.")).toBeTruthy();
    expect(within(damaged).queryByRole("button", { name: "Open" })).toBeNull();

    fireEvent.click(within(talks).getByRole("button", { name: "Open" }));
    fireEvent.click(screen.getByRole("button", { name: "Rename Talks" }));
    fireEvent.click(screen.getByRole("button", { name: "Duplicate Talks" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete b.json" }));
    fireEvent.click(screen.getByRole("button", { name: /Import from file…/ }));
    expect([handlers.onOpen, handlers.onRename, handlers.onDuplicate].map((handler) => handler.mock.calls[0][0])).toEqual([READABLE, READABLE, READABLE]);
    expect(handlers.onDelete).toHaveBeenCalledWith(DAMAGED);
    expect(handlers.onImport).toHaveBeenCalled();
  });
});

describe("the name dialog", () => {
  test.each([
    { mode: "saveAs", title: "Save as", confirm: "Save" },
    { mode: "rename", title: "Rename workflow", confirm: "Rename" },
    { mode: "duplicate", title: "Duplicate workflow", confirm: "Save" },
  ] as { mode: NameDialogMode; title: string; confirm: string }[])("$mode: “$title”, confirmed with “$confirm”, never with a blank name", ({ mode, title, confirm }) => {
    const onConfirm = vi.fn();
    render(<NameDialog state={{ mode, entry: null, initialName: "Talks (copy)" }} onConfirm={onConfirm} onClose={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe(title);
    const field = screen.getByRole("textbox", { name: "Workflow name" });
    expect(document.activeElement).toBe(field);
    const button = screen.getByRole("button", { name: confirm }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "   " } });
    expect(button.disabled).toBe(true);
    fireEvent.submit(field.closest("form")!);
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "Lectures" } });
    fireEvent.submit(field.closest("form")!);
    expect(onConfirm).toHaveBeenCalledWith("Lectures");
  });
});

test("the templates dialog offers an empty workflow, then the 19 templates", () => {
  const onChoose = vi.fn();
  render(<TemplatesDialog open onChoose={onChoose} onClose={() => undefined} />);
  const choices = within(screen.getByRole("list", { name: "Templates" })).getAllByRole("button");
  expect(choices).toHaveLength(20);
  fireEvent.click(choices[0]);
  expect(onChoose).toHaveBeenLastCalledWith(null);
  fireEvent.click(screen.getByRole("button", { name: /^Video to SRT/ }));
  expect(onChoose.mock.calls[1][0]).toMatchObject({ id: "transcribe-to-srt" });
});
