import { describe, expect, test } from "vitest";
import { render, screen } from "@testing-library/react";
import { ProgressBar } from "./feedback";
import { selectedColourTile } from "./choices";
import { Button } from "./Button";

describe("ProgressBar clamps and rounds its value", () => {
  test.each<[number, string]>([
    [140, "100%"],
    [-5, "0%"],
    [42.6, "43%"],
    [Number.NaN, "0%"],
  ])("%s shows %s", (value, text) => {
    render(<ProgressBar value={value} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe(text.replace("%", ""));
  });

  test("an indeterminate bar shows no number", () => {
    render(<ProgressBar indeterminate label="Preparing" />);
    expect(screen.queryByText(/%$/)).toBeNull();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
  });
});

test.each<[string | null | undefined, string]>([
  [undefined, ""],
  [null, "None"],
  ["#FFFF00", "Yellow"],
  ["#ff9500", "Orange"],
  ["#123456", "Custom"],
])("the colour %s selects the tile %s", (value, tile) => {
  expect(selectedColourTile(value)).toBe(tile);
});

test("a loading button is disabled and spins in place of its icons", () => {
  render(
    <Button icon="save" iconEnd="arrow_forward" loading>
      Save
    </Button>,
  );
  const button = screen.getByRole("button", { name: /Save/ });
  expect((button as HTMLButtonElement).disabled).toBe(true);
  const icons = [...button.querySelectorAll("[data-icon]")].map((icon) => icon.getAttribute("data-icon"));
  expect(icons).toEqual(["progress_activity"]);
});
