import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { Popover } from "./Popover";
import { ColourPicker } from "./choices";

describe("Popover closes on Escape anywhere and on a press outside it and its trigger", () => {
  test.each<{ name: string; act: () => void; closes: boolean }>([
    { name: "Escape on the page", act: () => fireEvent.keyDown(document.body, { key: "Escape" }), closes: true },
    { name: "a press outside", act: () => fireEvent.mouseDown(screen.getByText("Elsewhere")), closes: true },
    { name: "a press inside the panel", act: () => fireEvent.mouseDown(screen.getByText("Panel")), closes: false },
    { name: "a press on the trigger", act: () => fireEvent.mouseDown(screen.getByText("Open")), closes: false },
  ])("$name", ({ act, closes }) => {
    const onClose = vi.fn();
    render(
      <div>
        <span>Elsewhere</span>
        <Popover open onClose={onClose} trigger={<button>Open</button>}>
          <span>Panel</span>
        </Popover>
      </div>,
    );
    act();
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});

describe("ColourPicker", () => {
  test("swatches give their lower-case value, None gives null, and the custom input starts at the value", () => {
    const onChange = vi.fn();
    render(<ColourPicker value="#ABCDEF" onChange={onChange} clearable />);
    fireEvent.click(screen.getByRole("button", { name: "Orange" }));
    fireEvent.click(screen.getByRole("button", { name: "None" }));
    expect(onChange.mock.calls).toEqual([["#ff9500"], [null]]);
    expect((screen.getByLabelText("Custom colour") as HTMLInputElement).value).toBe("#abcdef");
    expect(screen.getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true")).toHaveLength(0);
  });

  test("without clearable there is no None tile; a null value starts the custom input at white", () => {
    render(<ColourPicker value={null} onChange={() => {}} />);
    expect(screen.queryByRole("button", { name: "None" })).toBeNull();
    expect((screen.getByLabelText("Custom colour") as HTMLInputElement).value).toBe("#ffffff");
  });
});
