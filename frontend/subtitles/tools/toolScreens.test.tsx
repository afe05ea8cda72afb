import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { ColorScreen } from "./ColorScreen";
import { PositionScreen } from "./PositionScreen";
import { ShiftSectionScreen } from "./ShiftSectionScreen";
import { ShiftTimingScreen } from "./ShiftTimingScreen";

let bridge: MockBridge;
const DIR = "/home/tester/subs";

beforeEach(() => {
  bridge = new MockBridge().install();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

const srtOf = (count: number) =>
  Array.from({ length: count }, (_, i) => `${i + 1}\n${time(10 + i * 2)} --> ${time(11 + i * 2)}\nLine ${i + 1}\n`).join("\n");

function time(seconds: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(seconds / 3600))}:${pad(Math.floor(seconds / 60) % 60)}:${pad(seconds % 60)},000`;
}

async function flush() {
  await act(async () => settle());
}

/** Shows the screen and opens the file through the open dialog. */
async function openWith(element: ReactNode, name: string, text: string) {
  bridge.fs.seed(`${DIR}/${name}`, text);
  render(<MemoryRouter>{element}</MemoryRouter>);
  await flush();
  bridge.scriptDialog("open", [`${DIR}/${name}`]);
  fireEvent.click(screen.getAllByRole("button", { name: "Open file" })[0]);
  await flush();
}

const status = () => screen.getByTestId("footer-status").textContent;
const previewRowCount = () => within(screen.getByTestId("tool-preview")).getAllByRole("row").length - 1;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("Shift Timing", () => {
  test("without a file: the empty page and the status line", async () => {
    render(
      <MemoryRouter>
        <ShiftTimingScreen />
      </MemoryRouter>,
    );
    await flush();
    expect(screen.getByText("No subtitle file open")).toBeTruthy();
    expect(status()).toBe("No subtitle open");
  });

  test("the preview stops at 300 rows and says how many more are written; Save writes them all", async () => {
    await openWith(<ShiftTimingScreen />, "big.srt", srtOf(305));
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
    expect(button("Save").disabled).toBe(true);
    expect(status()).toBe("305 subtitles · 0 changed");

    fireEvent.click(button("+1"));
    fireEvent.click(button("+0.5"));
    expect((screen.getByLabelText("Offset") as HTMLInputElement).value).toBe("1.5");
    expect(screen.getByText("305 of 305 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
    expect(previewRowCount()).toBe(300);
    expect(screen.getByText("…and 5 more subtitles. All of them are written on save.")).toBeTruthy();
    expect(status()).toBe("305 subtitles · 305 changed");

    fireEvent.click(button("Save"));
    await flush();
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(screen.getByText("305 subtitles changed in big.srt.")).toBeTruthy();
    const written = bridge.fs.text(`${DIR}/big.srt`)!;
    expect(written.split("\n").filter((line) => line.includes("-->"))).toHaveLength(305);
    expect(written).toContain("00:10:19,500 --> 00:10:20,500\nLine 305");

    fireEvent.click(button("Reset"));
    expect(screen.queryByText("Saved")).toBeNull();
    // 300 table rows drawn a few times take seconds on a busy machine.
  }, 30_000);

  test.each([
    ["", "\u22120.5", "-0.5"],
    ["abc", "+1", "1"],
    ["0.1", "+0.5", "0.6"],
    ["0.0004", "\u22121", "-1"],
    ["0.5", "\u22120.5", "0"],
  ])("the offset %j with %s reads %j", async (typed, step, shown) => {
    await openWith(<ShiftTimingScreen />, "a.srt", srtOf(2));
    fireEvent.change(screen.getByLabelText("Offset"), { target: { value: typed } });
    fireEvent.click(button(step));
    expect((screen.getByLabelText("Offset") as HTMLInputElement).value).toBe(shown);
  });

  test("a file that cannot be read: the notice, and the document open before is closed", async () => {
    await openWith(<ShiftTimingScreen />, "a.srt", srtOf(2));
    bridge.scriptDialog("open", [`${DIR}/gone.srt`]);
    fireEvent.click(button("Open file"));
    await flush();
    expect(screen.getByText("Could not open that file")).toBeTruthy();
    expect(screen.getByText("No such file or directory (os error 2)")).toBeTruthy();
    expect(screen.getByText("No subtitle file open")).toBeTruthy();
    expect(status()).toBe("No subtitle open");
  });
});

describe("Shift a Section", () => {
  const range = (n: number) => within(screen.getAllByTestId("section-range")[n - 1]);
  const type = (n: number, label: string, value: string) => fireEvent.change(range(n).getByLabelText(`${label} (range ${n})`), { target: { value } });

  test("each range shows its span; a blank end runs to the last cue; past the file there is nothing", async () => {
    await openWith(<ShiftSectionScreen />, "twenty.srt", srtOf(20));
    expect(range(1).getByText("00:00:10.000 – 00:00:49.000")).toBeTruthy();
    type(1, "From subtitle", "5");
    expect(range(1).getByText("00:00:18.000 – 00:00:49.000")).toBeTruthy();
    type(1, "From subtitle", "30");
    type(1, "To subtitle", "40");
    expect(range(1).getByText("No subtitles in this range")).toBeTruthy();
  });

  test("ranges apply in list order: the first with a shift wins; a range can be removed while there is more than one", async () => {
    await openWith(<ShiftSectionScreen />, "twenty.srt", srtOf(20));
    expect(screen.queryByRole("button", { name: "Remove this range" })).toBeNull();
    type(1, "From subtitle", "2");
    type(1, "To subtitle", "3");
    fireEvent.click(button("Add another range"));
    type(2, "From subtitle", "3");
    type(2, "To subtitle", "4");
    type(2, "Shift (seconds)", "1");
    expect(status()).toBe("20 subtitles · 2 changed");
    type(1, "Shift (seconds)", "-1");
    expect(status()).toBe("20 subtitles · 3 changed");

    fireEvent.click(button("Save"));
    await flush();
    const timings = bridge.fs.text(`${DIR}/twenty.srt`)!.split("\n").filter((line) => line.includes("-->"));
    expect(timings.slice(0, 5)).toEqual([
      "00:00:10,000 --> 00:00:11,000",
      "00:00:11,000 --> 00:00:12,000",
      "00:00:13,000 --> 00:00:14,000",
      "00:00:17,000 --> 00:00:18,000",
      "00:00:18,000 --> 00:00:19,000",
    ]);

    fireEvent.click(screen.getAllByRole("button", { name: "Remove this range" })[0]);
    expect(screen.getAllByTestId("section-range")).toHaveLength(1);
    expect(status()).toBe("20 subtitles · 2 changed");
  });
});

describe("Color and Position", () => {
  const VTT = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 size:80% line:0\nHi\n";

  test("Color: nothing changes until a choice; the hint follows the format", async () => {
    await openWith(<ColorScreen />, "a.srt", srtOf(3));
    expect(screen.getByText(/Written as a <font color> tag around each subtitle. Any <font> tags/)).toBeTruthy();
    expect(status()).toBe("3 subtitles · 0 changed");
    fireEvent.click(button("Red"));
    expect(status()).toBe("3 subtitles · 3 changed");
    expect(screen.getAllByText('<font color="#ff0000">Line 1</font>')).toHaveLength(1);
    // The old text stays under the new one, marked "was".
    expect(screen.getByText("Line 1").textContent).toBe("wasLine 1");
    fireEvent.click(button("None"));
    expect(status()).toBe("3 subtitles · 0 changed");
  });

  test("Position: the grid in keypad order; position 9 on a WebVTT cue shows the old settings as \"was\"", async () => {
    await openWith(<PositionScreen />, "a.vtt", VTT);
    const grid = within(screen.getByRole("group", { name: "Screen position" }));
    expect(grid.getAllByRole("button").map((tile) => tile.textContent)).toEqual([
      "Top left",
      "Top",
      "Top right",
      "Middle left",
      "Middle",
      "Middle right",
      "Bottom left",
      "Bottom",
      "Bottom right",
    ]);
    expect(screen.getByText(/Written as WebVTT cue settings/)).toBeTruthy();
    fireEvent.click(grid.getByRole("button", { name: "Top right" }));
    expect(screen.getByText("size:80% line:5% align:end position:90%")).toBeTruthy();
    expect(screen.getByText("size:80% line:0")).toBeTruthy();
    fireEvent.click(button("Save"));
    await flush();
    expect(bridge.fs.text(`${DIR}/a.vtt`)).toBe("WEBVTT\n\n00:00:01.000 --> 00:00:02.000 size:80% line:5% align:end position:90%\nHi\n");
  });
});
