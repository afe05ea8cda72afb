import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { activityLog } from "../../shell/dashboard/activityLog";
import { taskRegistry } from "../../shell/taskRegistry";
import { ASS_LINES } from "../testFixtures";
import { allowedTargets } from "./convertKinds";
import { ConvertQueue, convertButtonLabel, rowText, statusLine, type ConvertRow } from "./convertQueue";

const DIR = "/home/tester/subs";
const SRT = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n";
const ASS = ASS_LINES.join("\n");

let bridge: MockBridge;
let queue: ConvertQueue;

beforeEach(() => {
  bridge = new MockBridge().install();
  queue = new ConvertQueue();
});

afterEach(async () => {
  await activityLog.flush();
  bridge.uninstall();
  vi.restoreAllMocks();
});

const seed = (...names: string[]) => names.forEach((name) => bridge.fs.seed(`${DIR}/${name}`, name.endsWith(".srt") || name.endsWith(".vtt") ? SRT : ASS));
const rows = () => queue.getSnapshot().rows;
const rowOf = (name: string): ConvertRow => rows().find((row) => row.fileName === name)!;
const names = (paths: string[]) => paths.map((path) => path.slice(DIR.length + 1));
const convertEvents = () => activityLog.getEvents().filter((event) => event.kind === "convert");

/** The back end's `convert_subtitle_file`: writes an SRT for inputs it takes, fails with its sentence otherwise. */
function backEndConverts(count = 2) {
  bridge.answer("convert_subtitle_file", (args: Record<string, unknown>) => {
    const output = String(args.outputPath);
    if (String(args.inputPath).includes("broken")) return { success: false, output_path: output, error: "No subtitle entries found in file", subtitle_count: 0 };
    bridge.fs.writeText(output, SRT);
    return { success: true, output_path: output, error: null, subtitle_count: count };
  });
}

async function add(...files: string[]) {
  await queue.addPaths(files.map((name) => `${DIR}/${name}`));
}

describe("adding files", () => {
  test.each([
    ["a.srt", [], "a.srt", "srt", "SRT · Built-in"],
    ["a.vtt", [], "a.vtt", "vtt", "WebVTT · Built-in"],
    ["a.ssa", [], "a.ssa", "ssa", "SSA · Built-in"],
    ["Movie.SUP", [], "Movie.SUP", "sup", "SUP · Built-in OCR"],
    ["m.idx", [], "m.idx", "vobsub", "VobSub · Built-in OCR"],
    ["m.sub", ["m.idx"], "m.idx", "vobsub", "VobSub · Built-in OCR"],
    ["m.sub", [], "m.sub", "microdvd", "MicroDVD · Built-in"],
  ])("%s (beside %j) is queued as %s, kind %s", async (name, beside, queued, kind) => {
    seed(name, ...beside);
    await add(name);
    expect(rows().map((row) => [row.fileName, row.format, row.status])).toEqual([[queued, kind, "pending"]]);
  });

  test("other files are ignored without a message", async () => {
    seed("notes.txt", "a.srt");
    const errors = vi.spyOn(console, "error");
    await add("notes.txt", "a.srt", "film.mkv");
    expect(rows().map((row) => row.fileName)).toEqual(["a.srt"]);
    expect(errors).not.toHaveBeenCalled();
  });

  test("the same file twice, in one batch or two, and a VobSub pair by both halves give one row", async () => {
    seed("a.ass", "m.idx", "m.sub");
    await add("a.ass", "a.ass", "m.sub", "m.idx");
    await add("a.ass");
    expect(rows().map((row) => row.fileName)).toEqual(["a.ass", "m.idx"]);
  });

  test("outputs are unique against the batch, the other rows (ignoring case) and the disk", async () => {
    seed("a.ass", "a.ssa", "b.ass", "B.ssa", "c.ass", "c.srt");
    await add("a.ass", "a.ssa");
    await add("b.ass");
    await add("B.ssa");
    await add("c.ass");
    expect(names(rows().map((row) => row.outputPath))).toEqual(["a.srt", "a (2).srt", "b.srt", "B (2).srt", "c (2).srt"]);
  });

  test("the own format is never offered; a new ASS row takes SRT when the preferred target is ASS", async () => {
    expect(allowedTargets("ass")).toEqual(["srt", "vtt", "txt"]);
    expect(allowedTargets("ssa")).toEqual(["srt", "vtt", "txt"]);
    expect(allowedTargets("vtt")).toEqual(["srt", "ass", "txt"]);
    expect(allowedTargets("sup")).toEqual(["srt", "vtt", "ass", "txt"]);
    seed("a.ass", "a.vtt");
    await queue.setTargetOf([], "ass");
    await add("a.ass", "a.vtt");
    expect(rows().map((row) => [row.fileName, row.target, names([row.outputPath])[0]])).toEqual([
      ["a.ass", "srt", "a.srt"],
      ["a.vtt", "ass", "a (2).ass"],
    ]);
  });

  test("a failing step is logged and the chain goes on", async () => {
    seed("a.srt");
    bridge.fail("host:fs.exists", "The disk went away");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await add("a.srt");
    expect(errors).toHaveBeenCalledWith("[Convert] Could not add files:", "The disk went away");
  });
});

describe("changing the output", () => {
  test("a done row changed to WebVTT goes back to pending with a new name and no count; a converting row is left alone", async () => {
    seed("a.srt", "a.vtt");
    await add("a.srt");
    await queue.setRowTarget(rowOf("a.srt").id, "txt");
    await queue.convertQueued();
    expect(rowOf("a.srt")).toMatchObject({ status: "done", subtitleCount: 2 });
    await queue.setRowTarget(rowOf("a.srt").id, "vtt");
    const row = rowOf("a.srt");
    expect(row).toMatchObject({ status: "pending", target: "vtt" });
    expect(row.subtitleCount).toBeUndefined();
    expect(names([row.outputPath])).toEqual(["a (2).vtt"]);
    expect(rowText(row)).toBe("→ a (2).vtt · Built-in");
  });

  test("\"Set output…\" skips rows that may not take the target and becomes the preferred target", async () => {
    seed("a.srt", "b.ass");
    await add("a.srt", "b.ass");
    await queue.setTargetOf(rows().map((row) => row.id), "ass");
    expect(rows().map((row) => row.target)).toEqual(["ass", "srt"]);
    expect(queue.getSnapshot().preferred).toBe("ass");
  });
});

describe("converting", () => {
  test("a text input is converted in the page and recorded once with its count", async () => {
    seed("a.srt");
    await add("a.srt");
    await queue.setRowTarget(rowOf("a.srt").id, "vtt");
    const before = convertEvents().length;
    await queue.convertQueued();
    expect(bridge.fs.text(`${DIR}/a.vtt`)).toMatch(/^WEBVTT\n\n1\n00:00:01\.000 --> 00:00:02\.500\nHello/);
    expect(rowText(rowOf("a.srt"))).toBe("→ a.vtt · 2 subtitles");
    expect(bridge.callsOf("convert_subtitle_file")).toEqual([]);
    expect(convertEvents().slice(before).map((event) => event.cues)).toEqual([2]);
  });

  test("an SRT target of a back-end kind goes straight to the output", async () => {
    backEndConverts(1);
    seed("a.ass");
    await add("a.ass");
    await queue.convertQueued();
    expect(bridge.callsOf("convert_subtitle_file")).toEqual([{ inputPath: `${DIR}/a.ass`, outputPath: `${DIR}/a.srt` }]);
    expect(rowText(rowOf("a.ass"))).toBe("→ a.srt · 1 subtitle");
  });

  test("another target goes through a temporary SRT in the cache folder, which is removed after success and failure", async () => {
    backEndConverts();
    seed("film.sup", "broken.sup");
    await queue.setTargetOf([], "vtt");
    await add("film.sup", "broken.sup");
    await queue.convertQueued();
    const [call] = bridge.callsOf("convert_subtitle_file");
    expect(call.outputPath).toMatch(/^\/home\/tester\/\.cache\/nl\.ferrow\.QuilloraApp\/convert_\d+\.srt$/);
    expect(rows().map((row) => row.status)).toEqual(["done", "error"]);
    expect(bridge.fs.text(`${DIR}/film.vtt`)).toMatch(/^WEBVTT/);
    expect(bridge.fs.filePaths().filter((path) => path.includes("convert_"))).toEqual([]);
    expect(bridge.fs.filePaths().filter((path) => path.startsWith(DIR))).toEqual([`${DIR}/broken.sup`, `${DIR}/film.sup`, `${DIR}/film.vtt`]);
  });

  test("a back-end failure and a thrown failure become error rows with their sentence under the details", async () => {
    seed("a.ass", "b.ass");
    bridge.answer("convert_subtitle_file", (args: Record<string, unknown>) => {
      if (String(args.inputPath).endsWith("a.ass")) return { success: false, output_path: args.outputPath, error: "No subtitle entries found in file", subtitle_count: 0 };
      throw new Error("Failed to write output file: disk full");
    });
    await add("a.ass", "b.ass");
    const before = convertEvents().length;
    await queue.convertQueued();
    expect(rows().map((row) => [row.status, row.error])).toEqual([
      ["error", "No subtitle entries found in file"],
      ["error", "Failed to write output file: disk full"],
    ]);
    expect(rowText(rowOf("a.ass"))).toBe("Show error details");
    queue.toggleErrorDetails(rowOf("a.ass").id);
    expect(rowText(rowOf("a.ass"))).toBe("Hide details");
    expect(convertEvents().length).toBe(before);
  });

  test("a text input without cues fails with the reading sentence", async () => {
    bridge.fs.seed(`${DIR}/empty.srt`, "nothing here");
    await queue.addPaths([`${DIR}/empty.srt`]);
    await queue.convertQueued();
    expect(rowOf("empty.srt")).toMatchObject({ status: "error", error: "No subtitles found in empty.srt." });
  });

  test("\"Convert (2)\" converts only the checked pending or failed rows, and failed rows again", async () => {
    backEndConverts();
    seed("a.ass", "b.ass", "c.ass");
    await add("a.ass", "b.ass", "c.ass");
    await queue.convertRow(rowOf("a.ass").id);
    queue.checkAll();
    queue.toggleChecked(rowOf("c.ass").id);
    expect(convertButtonLabel(queue.getSnapshot())).toBe("Convert (1)");
    bridge.answer("convert_subtitle_file", () => ({ success: false, error: "No subtitle entries found in file", subtitle_count: 0 }));
    await queue.convertRow(rowOf("b.ass").id);
    backEndConverts();
    queue.uncheckAll();
    expect(convertButtonLabel(queue.getSnapshot())).toBe("Convert all");
    queue.checkAll();
    expect(convertButtonLabel(queue.getSnapshot())).toBe("Convert (2)");
    const calls = bridge.callsOf("convert_subtitle_file").length;
    queue.toggleChecked(rowOf("c.ass").id);
    await queue.convertQueued();
    expect(bridge.callsOf("convert_subtitle_file").slice(calls).map((call) => call.inputPath)).toEqual([`${DIR}/b.ass`]);
    expect(rows().map((row) => row.status)).toEqual(["done", "done", "pending"]);
  });

  test("a run waits for adding to finish and shows Converting… while it goes; the task registry holds the row", async () => {
    let finish!: (value: unknown) => void;
    bridge.answer("convert_subtitle_file", () => new Promise((resolve) => (finish = resolve)));
    seed("a.ass");
    const adding = add("a.ass");
    const run = queue.convertQueued();
    await adding;
    await settle();
    expect(convertButtonLabel(queue.getSnapshot())).toBe("Converting…");
    expect(rowText(rowOf("a.ass"))).toBe("Converting…");
    expect([...taskRegistry.getTasks()].map(([key, entry]) => [key, entry.label])).toEqual([[`convert:${DIR}/a.ass`, "Converting a.ass"]]);
    queue.remove(rowOf("a.ass").id);
    expect(rows()).toHaveLength(1);
    finish({ success: true, output_path: "", error: null, subtitle_count: 3 });
    await run;
    expect(rowOf("a.ass").status).toBe("done");
    expect(taskRegistry.getTasks().size).toBe(0);
  });

  test("OCR messages for the row's input become its text; each engine start asks for the engine's label, read once more at the end", async () => {
    let finish!: (value: unknown) => void;
    bridge.answer("convert_subtitle_file", () => new Promise((resolve) => (finish = resolve)));
    bridge.answer("get_ocr_ep_status", null);
    seed("m.idx", "m.sub");
    await add("m.sub");
    const run = queue.convertQueued();
    await settle();
    expect(rowText(rowOf("m.idx"))).toBe("Starting…");
    bridge.emit("ocr-progress", { inputPath: `${DIR}/other.sup`, message: "Reading 1 of 9" });
    bridge.emit("ocr-progress", { inputPath: `${DIR}/m.idx`, message: "Reading subtitle images…" });
    await settle();
    expect(rowText(rowOf("m.idx"))).toBe("Reading subtitle images…");
    expect(bridge.callsOf("get_ocr_ep_status")).toHaveLength(0);
    bridge.answer("get_ocr_ep_status", "CPU (DirectML is not available in this build)");
    bridge.emit("ocr-progress", { inputPath: `${DIR}/m.idx`, message: "Initialising OCR engine (CPU)…" });
    await settle();
    expect(bridge.callsOf("get_ocr_ep_status")).toHaveLength(1);
    expect(rowOf("m.idx")).toMatchObject({ statusMessage: "Initialising OCR engine (CPU)…", ocrLabel: "CPU (DirectML is not available in this build)" });
    finish({ success: true, output_path: "", error: null, subtitle_count: 4 });
    await run;
    expect(bridge.callsOf("get_ocr_ep_status")).toHaveLength(2);
    bridge.emit("ocr-progress", { inputPath: `${DIR}/m.idx`, message: "late" });
    await settle();
    expect(rowText(rowOf("m.idx"))).toBe("→ m.srt · 4 subtitles");
  });
});

describe("the list", () => {
  test("the status line counts the states and \"Clear done\" takes the done rows", async () => {
    expect(statusLine(rows())).toBe("No files queued");
    seed("a.ass", "b.ass", "c.ass");
    await add("a.ass", "b.ass", "c.ass");
    bridge.answer("convert_subtitle_file", (args: Record<string, unknown>) =>
      String(args.inputPath).endsWith("a.ass")
        ? (bridge.fs.writeText(String(args.outputPath), SRT), { success: true, error: null, subtitle_count: 2 })
        : { success: false, error: "No subtitle entries found in file", subtitle_count: 0 },
    );
    await queue.convertRow(rowOf("a.ass").id);
    await queue.convertRow(rowOf("b.ass").id);
    expect(statusLine(rows())).toBe("3 files · 1 done · 1 failed · 1 pending");
    queue.checkAll();
    queue.clearDone();
    expect(statusLine(rows())).toBe("2 files · 1 failed · 1 pending");
    expect(queue.getSnapshot().checked.size).toBe(2);
    queue.remove(rowOf("c.ass").id);
    expect(statusLine(rows())).toBe("1 file · 1 failed");
  });
});
