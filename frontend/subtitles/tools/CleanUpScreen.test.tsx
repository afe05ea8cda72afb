import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { DEFAULT_CLEANUP_OPTIONS } from "../cleanupService";
import { DEFAULT_SUBTITLE_LAYOUT, saveSubtitleLayout } from "../subtitleLayout";
import { CleanUpScreen } from "./CleanUpScreen";

let bridge: MockBridge;
const PATH = "/home/tester/subs/show.srt";
const SOURCE = "1\n00:00:01,000 --> 00:00:03,000\n(sighs) Hello\n\n2\n00:00:02,000 --> 00:00:04,000\nWorld\n";
const CLEANED = "1\n00:00:01,000 --> 00:00:01,960\nHello\n\n2\n00:00:02,000 --> 00:00:04,000\nWorld\n";
const NEGATIVE = "invalid args `options` for command `process_subtitle_detailed`: invalid value: integer `-3`, expected u64";

type Sent = { subtitleContent: string; options: Record<string, unknown> };

/** Answers like the engine for these tests: SDH and one overlap, or the argument error for a negative number. */
function engine(args: Record<string, unknown>): unknown {
  const { options } = args as Sent;
  if (Object.values(options).some((value) => typeof value === "number" && value < 0)) throw NEGATIVE;
  return [CLEANED, { original_count: 2, final_count: 2, removed_sdh: options.remove_sdh ? 1 : 0, fixed_timing: 1 }];
}

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.fs.seed(PATH, SOURCE);
  bridge.answer("process_subtitle_detailed", engine);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

async function flush() {
  await act(async () => settle());
}

async function openScreen() {
  render(
    <MemoryRouter>
      <CleanUpScreen />
    </MemoryRouter>,
  );
  await flush();
  bridge.scriptDialog("open", [PATH]);
  fireEvent.click(screen.getAllByRole("button", { name: "Open file" })[0]);
  await flush();
}

const sent = () => bridge.callsOf("process_subtitle_detailed") as Sent[];
const lastOptions = () => sent().at(-1)!.options;

describe("Clean Up", () => {
  test("opening cleans at once with the defaults and the layout's three keys; nothing is written", async () => {
    saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 32 });
    await openScreen();
    expect(sent()).toHaveLength(1);
    expect(lastOptions()).toEqual({ ...DEFAULT_CLEANUP_OPTIONS, max_chars_per_line: 32, max_lines_per_subtitle: 2, split_long_subtitles: false });
    expect(screen.getByText("With these options")).toBeTruthy();
    expect(screen.getByText("1 SDH description · 1 timing fixes")).toBeTruthy();
    expect(screen.getByText("1 of 2 change. Highlighted rows are the ones that will be written.")).toBeTruthy();
    expect(bridge.fs.journal.filter((entry) => !entry.startsWith("mkdir"))).toEqual([]);
  });

  test("after rapid toggles only the last run's answer shows, whatever order the answers come in", async () => {
    await openScreen();
    const pending: { sdh: boolean; release: () => void }[] = [];
    bridge.answer("process_subtitle_detailed", (args: Record<string, unknown>) => {
      const sdh = (args as Sent).options.remove_sdh === true;
      return new Promise((resolve) => pending.push({ sdh, release: () => resolve([CLEANED, { removed_sdh: sdh ? 7 : 0, fixed_timing: sdh ? 0 : 5 }]) }));
    });
    const sdh = screen.getByRole("checkbox", { name: /SDH descriptions/ });
    fireEvent.click(sdh);
    fireEvent.click(sdh);
    fireEvent.click(sdh);
    await flush();
    expect(pending.map((run) => run.sdh)).toEqual([false, true, false]);
    expect(screen.queryByText("With these options")).toBeNull();
    await act(async () => {
      pending[2].release();
      await settle();
    });
    expect(screen.getByText("5 timing fixes")).toBeTruthy();
    await act(async () => {
      pending[0].release();
      await settle();
      pending[1].release();
      await settle();
    });
    expect(screen.getByText("5 timing fixes")).toBeTruthy();
    expect(screen.queryByText("7 SDH descriptions")).toBeNull();
  });

  test("typing 0 into Max repetitions sends 1; a negative number is sent and the failure is shown", async () => {
    await openScreen();
    const field = screen.getByLabelText(/Max repetitions/) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "0" } });
    await flush();
    expect(lastOptions().max_repetitions).toBe(1);
    expect(field.value).toBe("1");

    fireEvent.change(field, { target: { value: "-3" } });
    await flush();
    expect(lastOptions().max_repetitions).toBe(-3);
    expect(screen.getByText("Cleanup failed")).toBeTruthy();
    expect(screen.getByText(NEGATIVE)).toBeTruthy();
    expect(screen.queryByText("With these options")).toBeNull();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a preset replaces every option; nothing to clean says so", async () => {
    await openScreen();
    fireEvent.change(screen.getByLabelText(/Min gap/), { target: { value: "120" } });
    await flush();
    expect(lastOptions().min_gap_ms).toBe(120);
    fireEvent.click(screen.getByRole("button", { name: "Light clean" }));
    await flush();
    expect(lastOptions()).toMatchObject({ min_gap_ms: 40, remove_sdh: false, remove_metadata: false, remove_speaker_labels: false });
    bridge.answer("process_subtitle_detailed", [SOURCE, { original_count: 2, final_count: 2 }]);
    fireEvent.click(screen.getByRole("checkbox", { name: /Credit lines/ }));
    await flush();
    expect(screen.getByText("Nothing to clean with these options.")).toBeTruthy();
    expect(screen.getByText("Nothing changes with the current settings.")).toBeTruthy();
  });

  test("Save as… writes the cleaned subtitles beside the source and leaves the source untouched", async () => {
    await openScreen();
    bridge.scriptDialog("save", "/home/tester/subs/show (edited).srt");
    fireEvent.click(screen.getByRole("button", { name: "Save as…" }));
    await flush();
    expect(bridge.fs.text("/home/tester/subs/show (edited).srt")).toBe(CLEANED);
    expect(bridge.fs.text(PATH)).toBe(SOURCE);
    expect(screen.getByText("1 subtitle changed in show (edited).srt.")).toBeTruthy();
  });
});
