import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { DropdownSelect, type DropdownOption } from "./DropdownSelect";
import { listKey, stepHighlight } from "./dropdownKeys";

const opt = (value: string, disabled = false): DropdownOption => ({ value, label: value.toUpperCase(), disabled });

const MIXED = [opt("a", true), opt("b"), opt("c", true), opt("d"), opt("e", true)];
const ALL_DISABLED = [opt("a", true), opt("b", true)];

describe("moves in the open list", () => {
  test.each<{ name: string; options: DropdownOption[]; from: number; key: string; highlight: number }>([
    { name: "down skips a disabled option", options: MIXED, from: 1, key: "ArrowDown", highlight: 3 },
    { name: "down stays put at the last enabled option", options: MIXED, from: 3, key: "ArrowDown", highlight: 3 },
    { name: "up skips a disabled option", options: MIXED, from: 3, key: "ArrowUp", highlight: 1 },
    { name: "up stays put at the first enabled option", options: MIXED, from: 1, key: "ArrowUp", highlight: 1 },
    { name: "Home goes to the first enabled option", options: MIXED, from: 3, key: "Home", highlight: 1 },
    { name: "End goes to the last enabled option", options: MIXED, from: 1, key: "End", highlight: 3 },
    { name: "all disabled: down does not move", options: ALL_DISABLED, from: -1, key: "ArrowDown", highlight: -1 },
    { name: "all disabled: up does not move", options: ALL_DISABLED, from: -1, key: "ArrowUp", highlight: -1 },
    { name: "all disabled: Home does not move", options: ALL_DISABLED, from: -1, key: "Home", highlight: -1 },
    { name: "all disabled: End does not move", options: ALL_DISABLED, from: -1, key: "End", highlight: -1 },
  ])("$name", ({ options, from, key, highlight }) => {
    expect(listKey(key, options, from)).toEqual({ kind: "move", highlight });
  });

  test.each<[string, number, ReturnType<typeof listKey>]>([
    ["Enter", 3, { kind: "choose", index: 3 }],
    [" ", 1, { kind: "choose", index: 1 }],
    ["Enter", 2, { kind: "none" }],
    ["Enter", -1, { kind: "none" }],
    ["Escape", 1, { kind: "close", refocus: true }],
    ["Tab", 1, { kind: "close", refocus: false }],
    ["x", 1, { kind: "none" }],
  ])("%j on option %i", (key, highlight, result) => {
    expect(listKey(key, MIXED, highlight)).toEqual(result);
  });

  test("stepping from nothing lands on the first or last enabled option", () => {
    expect(stepHighlight(MIXED, -1, 1)).toBe(1);
    expect(stepHighlight(MIXED, -1, -1)).toBe(3);
  });
});

describe("DropdownSelect", () => {
  const setup = (options: DropdownOption[], value: string | null = null) => {
    const onChange = vi.fn();
    render(<DropdownSelect label="Model" value={value} onChange={onChange} options={options} placeholder="Choose a model" />);
    return { onChange, button: screen.getByRole("button", { name: "Model" }) };
  };
  const highlighted = () => document.querySelector("[data-highlighted]")?.textContent ?? null;

  test("keyboard: opens at the selected option, moves over disabled ones and chooses with Enter", () => {
    const { onChange, button } = setup(MIXED, "b");
    fireEvent.keyDown(button, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeTruthy();
    expect(highlighted()).toBe("B");
    fireEvent.keyDown(button, { key: "ArrowDown" });
    expect(highlighted()).toBe("D");
    fireEvent.keyDown(button, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("d");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  test("opens at the first enabled option when nothing is selected, and Escape closes", () => {
    const { onChange, button } = setup(MIXED);
    expect(button.textContent).toContain("Choose a model");
    fireEvent.keyDown(button, { key: " " });
    expect(highlighted()).toBe("B");
    fireEvent.keyDown(button, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  test("with every option disabled nothing is highlighted or chosen", () => {
    const { onChange, button } = setup(ALL_DISABLED);
    fireEvent.keyDown(button, { key: "ArrowDown" });
    for (const key of ["ArrowDown", "ArrowUp", "Home", "End", "Enter"]) fireEvent.keyDown(button, { key });
    expect(highlighted()).toBeNull();
    fireEvent.click(screen.getByText("A"));
    expect(onChange).not.toHaveBeenCalled();
  });

  test("a click on an enabled option chooses it", () => {
    const { onChange, button } = setup(MIXED);
    fireEvent.click(button);
    fireEvent.click(screen.getByText("D"));
    expect(onChange).toHaveBeenCalledWith("d");
  });
});
