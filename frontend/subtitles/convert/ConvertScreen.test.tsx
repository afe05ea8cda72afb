import { afterEach, beforeEach, expect, test } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { activityLog } from "../../shell/dashboard/activityLog";
import { ConvertScreen } from "./ConvertScreen";

const DIR = "/home/tester/subs";
const SRT = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.fs.seed(`${DIR}/good.ass`, "[Script Info]");
  bridge.fs.seed(`${DIR}/bad.ass`, "[Script Info]");
  bridge.fs.seed(`${DIR}/notes.txt`, "x");
  bridge.answer("convert_subtitle_file", (args: Record<string, unknown>) => {
    if (String(args.inputPath).endsWith("bad.ass")) return { success: false, error: "No subtitle entries found in file", subtitle_count: 0 };
    bridge.fs.writeText(String(args.outputPath), SRT);
    return { success: true, error: null, subtitle_count: 1 };
  });
});

afterEach(async () => {
  await activityLog.flush();
  bridge.uninstall();
});

const flush = () => act(async () => settle());
const row = (name: string) => within(screen.getAllByTestId("convert-row").find((element) => element.dataset.path === `${DIR}/${name}`)!);

async function showWithFiles() {
  render(
    <MemoryRouter>
      <ConvertScreen />
    </MemoryRouter>,
  );
  await flush();
  bridge.scriptDialog("open", [`${DIR}/good.ass`, `${DIR}/bad.ass`, `${DIR}/notes.txt`]);
  fireEvent.click(screen.getByRole("button", { name: /Add files/ }));
  await flush();
}

test("files from the dialog are queued, converted, and the rows offer their actions", async () => {
  await showWithFiles();
  expect(screen.getByText("Convert subtitle files to SRT, WebVTT, ASS or plain text")).toBeTruthy();
  expect(screen.getByText(/^Supported:/)).toBeTruthy();
  expect(bridge.dialogsShown[0].args).toMatchObject({ multiple: true, filters: [{ name: "Subtitle Files", extensions: ["srt", "vtt", "ass", "ssa", "sup", "idx", "sub"] }] });
  expect(screen.getAllByTestId("convert-row")).toHaveLength(2);
  expect(row("good.ass").getByText("→ good.srt · Built-in")).toBeTruthy();
  const formats = row("good.ass").getByRole("combobox", { name: "Output format of good.ass" }) as HTMLSelectElement;
  expect([...formats.options].map((option) => option.text)).toEqual(["SRT", "WebVTT", "Text"]);
  expect(screen.getByText("2 files · 2 pending")).toBeTruthy();

  fireEvent.click(screen.getByRole("button", { name: /Convert all/ }));
  await flush();
  expect(screen.getByText("2 files · 1 done · 1 failed")).toBeTruthy();
  expect(row("good.ass").getByText("→ good.srt · 1 subtitle")).toBeTruthy();

  fireEvent.click(row("bad.ass").getByRole("button", { name: "Show error details" }));
  expect(row("bad.ass").getByText("No subtitle entries found in file")).toBeTruthy();
  fireEvent.click(row("bad.ass").getByRole("button", { name: "Hide details" }));
  expect(row("bad.ass").queryByText("No subtitle entries found in file")).toBeNull();

  bridge.fail("open_file_location", "No file manager");
  fireEvent.click(row("good.ass").getByRole("button", { name: /Show in folder/ }));
  await flush();
  expect(bridge.callsOf("open_file_location")).toEqual([{ file_path: `${DIR}/good.srt` }]);
  expect(bridge.dialogsShown.filter((shown) => shown.kind === "message")).toEqual([]);

  fireEvent.click(screen.getByRole("button", { name: /Clear done \(1\)/ }));
  fireEvent.click(row("bad.ass").getByRole("button", { name: /Remove/ }));
  expect(screen.getByText("No files queued")).toBeTruthy();
});

test("\"Set output…\" changes the checked rows and a checked selection relabels the button", async () => {
  await showWithFiles();
  fireEvent.click(row("good.ass").getByRole("checkbox"));
  expect(screen.getByRole("button", { name: /Convert \(1\)/ })).toBeTruthy();
  fireEvent.change(screen.getByRole("combobox", { name: "Set output" }), { target: { value: "vtt" } });
  await flush();
  expect(row("good.ass").getByText("→ good.vtt · Built-in")).toBeTruthy();
  expect(row("bad.ass").getByText("→ bad.srt · Built-in")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Uncheck all" }));
  expect(screen.getByRole("button", { name: /Convert all/ })).toBeTruthy();
});

test("dropped files are queued", async () => {
  render(
    <MemoryRouter>
      <ConvertScreen />
    </MemoryRouter>,
  );
  await flush();
  act(() => bridge.dropFiles({ type: "drop", paths: [`${DIR}/good.ass`, `${DIR}/notes.txt`] }));
  await flush();
  expect(screen.getAllByTestId("convert-row")).toHaveLength(1);
});
