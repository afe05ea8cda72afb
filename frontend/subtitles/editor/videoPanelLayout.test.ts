import { describe, expect, test } from "vitest";
import { belowPanelHeight, PANEL_MIN_WIDTH, TABLE_MIN_WIDTH, TEXT_COLUMN_MIN_WIDTH, videoPanelPlacement } from "./videoPanelLayout";

// Widths are the space beside the program's 224 px sidebar.
describe("videoPanelPlacement", () => {
  test.each([
    { window: 1024, width: 800, expected: { side: "below" } },
    { window: 1151, width: 927, expected: { side: "below" } },
    { window: 1152, width: 928, expected: { side: "beside", width: 240 } },
    { window: 1280, width: 1056, expected: { side: "beside", width: 368 } },
    { window: 1440, width: 1216, expected: { side: "beside", width: 511 } },
    { window: 1920, width: 1696, expected: { side: "beside", width: 712 } },
    { window: 0, width: 0, expected: { side: "below" } },
  ])("a $window px window ($width px for table and panel)", ({ width, expected }) => {
    expect(videoPanelPlacement(width)).toEqual(expected);
  });

  test("beside the table the panel never takes the Text column's least width, nor goes under its own", () => {
    expect(TABLE_MIN_WIDTH).toBe(448 + TEXT_COLUMN_MIN_WIDTH);
    for (let width = 0; width <= 3000; width += 7) {
      const placement = videoPanelPlacement(width);
      if (placement.side === "beside") {
        expect(width - placement.width).toBeGreaterThanOrEqual(TABLE_MIN_WIDTH);
        expect(placement.width).toBeGreaterThanOrEqual(PANEL_MIN_WIDTH);
      } else {
        expect(width - TABLE_MIN_WIDTH).toBeLessThan(PANEL_MIN_WIDTH);
      }
    }
  });
});

describe("belowPanelHeight", () => {
  test.each([
    { name: "1024 x 768: the table keeps half the window", height: 470, window: 768, expected: 86 },
    { name: "a short window: never under 64 px", height: 420, window: 768, expected: 64 },
    { name: "a tall window: 40 % of the shared height", height: 900, window: 1200, expected: 300 },
    { name: "before the first layout", height: 0, window: 768, expected: 64 },
  ])("$name", ({ height, window, expected }) => {
    expect(belowPanelHeight(height, window)).toBe(expected);
  });
});
