import { describe, expect, it } from "vitest";
import { normalisePath } from "../model/actionRules";
import type { PlaceRequest } from "../host/hostTypes";
import type { AudioAssetValue, SubtitleFileValue } from "../model/portValues";
import { FakeHost, RunKit, testNode, testWorkflow } from "../run/runnerTestKit";
import type { RunSnapshot } from "../run/runTypes";
import { runStep, type StepCall } from "./stepTestKit";
import type { WorkflowConfig } from "../model/types";
import { WorkflowRunner } from "../run/workflowRunner";
import { buildFileName, nameTemplateProblem, numberedName, safeFileName, templateValues } from "./exportNames";
import { exportAction } from "./outputActions";

const subtitleFile = (sourcePath: string, extra: Partial<SubtitleFileValue> = {}): SubtitleFileValue => ({
  type: "subtitle-file",
  format: "srt",
  content: "1\n00:00:01,000 --> 00:00:02,000\nHi\n",
  language: "en",
  cueCount: 1,
  sourcePath,
  ...extra,
});

const audioAsset = (extra: Partial<AudioAssetValue> = {}): AudioAssetValue => ({
  type: "audio-asset",
  path: "/tmp/workflow-run-1/abc-Film.flac",
  sourcePath: "/films/Film.mkv",
  trackIndex: 1,
  language: "de",
  format: "flac",
  temporary: true,
  ...extra,
});

/** A host whose `placeFile` works on an in-memory folder tree: path to content. */
function diskHost(existing: Record<string, string> = {}) {
  const host = new FakeHost();
  const disk = new Map(Object.entries(existing));
  const requests: PlaceRequest[] = [];
  host.placeFile = async (request) => {
    requests.push(request);
    const had = disk.has(request.destination);
    if (had && !request.replace) return { status: "exists", path: request.destination, replaced: false };
    disk.set(request.destination, request.content ?? `copy of ${request.source}`);
    return { status: "placed", path: request.destination, replaced: had };
  };
  return { host, disk, requests };
}

describe("file name template check", () => {
  it.each([
    { template: "", problem: "The file name template is empty." },
    { template: "a/{name}", problem: 'The file name template cannot contain a slash. To keep subfolders, turn on "Keep subfolders".' },
    { template: "{name}.{lang}", problem: "Unknown placeholder {lang}. Use {name}, {filename}, {language}, {track}." },
    { template: "{title}-{lang}-{title}", problem: "Unknown placeholders {title}, {lang}. Use {name}, {filename}, {language}, {track}." },
    { template: "{name", problem: "The file name template has an unmatched brace." },
    { template: "{filename}.{track}", problem: null },
  ])("$template", ({ template, problem }) => {
    expect(nameTemplateProblem(template)).toBe(problem);
  });
});

describe("export names", () => {
  it.each([
    { name: "a subtitle file of Film.en.srt", value: subtitleFile("/films/Film.en.srt"), values: { name: "Film", filename: "Film.en", language: "en", track: "" } },
    { name: "a last part that is no language", value: subtitleFile("/films/Film.clean.srt"), values: { name: "Film.clean", filename: "Film.clean", language: "en", track: "" } },
    { name: "an unknown language", value: subtitleFile("/films/Film.srt", { language: "und" }), values: { name: "Film", filename: "Film", language: "", track: "" } },
    { name: "audio of track 2", value: audioAsset(), values: { name: "Film", filename: "Film", language: "de", track: "2" } },
  ])("template values: $name", ({ value, values }) => {
    expect(templateValues(value, value.sourcePath)).toEqual(values);
  });

  const film = { name: "Film", filename: "Film.en", language: "en", track: "" };
  it.each([
    { template: "{name}.{language}", values: film, built: "Film.en" },
    { template: "{filename}.clean", values: film, built: "Film.en.clean" },
    { template: "{name}.{language}", values: { ...film, language: "" }, built: "Film" },
    { template: "{name} - {track}", values: film, built: "Film" },
    { template: "con", values: film, built: "_con" },
    { template: "LPT1", values: film, built: "_LPT1" },
    { template: " .. x .. ", values: film, built: "x" },
    { template: "a:b", values: film, built: "a_b" },
    { template: 'a<b>c"d|e?f*', values: film, built: "a_b_c_d_e_f_" },
    { template: "{name}\t\tcut", values: film, built: "Film cut" },
    { template: "{language}", values: { ...film, language: "" }, built: "" },
    { template: "__--{language}--__", values: { ...film, language: "" }, built: "" },
  ])("“$template” builds “$built”", ({ template, values, built }) => {
    expect(buildFileName(template, values)).toBe(built);
  });

  it("cuts a long name to 150 characters without a trailing dot or space", () => {
    const long = `${"a".repeat(148)}. b${"c".repeat(50)}`;
    const built = buildFileName(long, film);
    expect(built).toBe("a".repeat(148));
    expect(safeFileName("x".repeat(200))).toHaveLength(150);
    expect(safeFileName(`${"é".repeat(149)}🎬🎬`)).toBe(`${"é".repeat(149)}🎬`);
  });

  it.each([
    { base: "Film.en", n: 2, name: "Film (2).en.srt" },
    { base: "Film", n: 3, name: "Film (3).srt" },
    { base: "Film.clean", n: 2, name: "Film.clean (2).srt" },
    { base: "Film.en.clean", n: 1000, name: "Film.en.clean (1000).srt" },
  ])("numbered variant $n of $base", ({ base, n, name }) => {
    expect(numberedName(base, n, "srt")).toBe(name);
  });
});

describe("export: saving one file", () => {
  it("saves beside the source under the usual name, then under (2) when that one exists", async () => {
    const { host, disk, requests } = diskHost();
    const inputs = { file: subtitleFile("/films/Film.en.srt") };
    const first = await runStep(exportAction, { host, inputs });
    expect(first.outputs.saved).toEqual({ type: "output-file", path: "/films/Film.en.srt", kind: "subtitles", skipped: false, replaced: false });
    expect(requests[0]).toEqual({ source: null, content: inputs.file.content, destination: "/films/Film.en.srt", replace: false });
    expect(first.record.logs).toEqual([]);
    expect(exportAction.describe?.(first.outputs)).toBe("Saved Film.en.srt");

    const second = await runStep(exportAction, { host, inputs });
    expect(second.outputs.saved).toMatchObject({ path: "/films/Film (2).en.srt", skipped: false });
    expect(second.record.logs).toEqual([{ message: "A file with the usual name already existed; saved as Film (2).en.srt.", level: "info" }]);
    const third = await runStep(exportAction, { host, inputs });
    expect(third.record.logs[0].message).toBe("2 files with the usual name already existed; saved as Film (3).en.srt.");
    expect([...disk.keys()]).toEqual(["/films/Film.en.srt", "/films/Film (2).en.srt", "/films/Film (3).en.srt"]);
  });

  it("copies an audio file into the chosen folder under its track number, recreating the subfolder", async () => {
    const { host, requests } = diskHost();
    const config: WorkflowConfig = { destination: "folder", folder: "D:\\Audio", template: "{name} track {track}" };
    const { outputs } = await runStep(exportAction, { host, config, relativeDir: "Season 1/Disc 2", inputs: { file: audioAsset() } });
    expect(outputs.saved).toEqual({ type: "output-file", path: "D:\\Audio\\Season 1\\Disc 2\\Film track 2.flac", kind: "audio", skipped: false, replaced: false });
    expect(requests[0]).toMatchObject({ source: "/tmp/workflow-run-1/abc-Film.flac", content: null });

    const flat = await runStep(exportAction, { host, config: { ...config, keepSubfolders: false }, relativeDir: "Season 1", inputs: { file: audioAsset() } });
    expect(flat.outputs.saved).toMatchObject({ path: "D:\\Audio\\Film track 2.flac" });
  });

  const existing = { "/films/Film.en.srt": "old text" };
  it.each([
    {
      mode: "skip",
      saved: { path: "/films/Film.en.srt", skipped: true, replaced: false },
      log: { message: "Film.en.srt already exists; left as it is.", level: "warn" },
      described: "Left Film.en.srt as it was",
      content: "old text",
    },
    {
      mode: "replace",
      saved: { path: "/films/Film.en.srt", skipped: false, replaced: true },
      log: { message: "Replaced the existing Film.en.srt.", level: "warn" },
      described: "Saved Film.en.srt",
      content: subtitleFile("").content,
    },
  ])("“$mode” onto an existing file", async ({ mode, saved, log, described, content }) => {
    const { host, disk } = diskHost(existing);
    const { outputs, record } = await runStep(exportAction, { host, config: { onExisting: mode }, inputs: { file: subtitleFile("/films/Film.en.srt") } });
    expect(outputs.saved).toMatchObject(saved);
    expect(record.logs).toEqual([log]);
    expect(exportAction.describe?.(outputs)).toBe(described);
    expect(disk.get("/films/Film.en.srt")).toBe(content);
  });

  it("fails “fail” onto an existing file, naming the folder", async () => {
    const { host } = diskHost(existing);
    await expect(runStep(exportAction, { host, config: { onExisting: "fail" }, inputs: { file: subtitleFile("/films/Film.en.srt") } })).rejects.toThrow(
      'Film.en.srt already exists in /films. Choose another name, or change "If the file exists".',
    );
  });

  it("gives up when every name is taken", async () => {
    const host = new FakeHost();
    let asked = 0;
    host.placeFile = async (request) => {
      asked += 1;
      return { status: "exists", path: request.destination, replaced: false };
    };
    await expect(runStep(exportAction, { host, inputs: { file: subtitleFile("/films/Film.en.srt") } })).rejects.toThrow(
      "No free file name was found for Film.en.srt in /films.",
    );
    expect(asked).toBe(1000);
  });

  it.each([
    { mode: "fail", error: "Film.srt is one of the files this workflow is reading, and it will not overwrite its own input. Change the file name or the folder." },
    { mode: "replace", error: "Film.srt is one of the files this workflow is reading, and it will not overwrite its own input. Change the file name or the folder." },
    { mode: "unique", saved: "/films/Film (2).srt" },
  ])("never writes over a run input (“$mode”)", async ({ mode, error, saved }) => {
    const { host, requests } = diskHost();
    const step = runStep(exportAction, {
      host,
      config: { template: "{filename}", onExisting: mode },
      run: { isInputPath: (path) => normalisePath(path) === "/films/film.srt" },
      inputs: { file: subtitleFile("/films/Film.srt") },
    });
    if (error) {
      await expect(step).rejects.toThrow(error);
      expect(requests).toEqual([]);
    } else {
      const { outputs, record } = await step;
      expect(outputs.saved).toMatchObject({ path: saved });
      expect(record.logs[0].message).toBe("A file with the usual name already existed; saved as Film (2).srt.");
    }
  });

  it.each<{ name: string; call: StepCall; error: string }>([
    { name: "a template that leaves nothing", call: { config: { template: "{language}" }, inputs: { file: subtitleFile("/films/Film.srt", { language: "und" }) } }, error: "The file name template produced an empty name for this file." },
    { name: "a source without a folder", call: { inputs: { file: subtitleFile("Film.srt") }, sourcePath: "Film.srt" }, error: "This file has no folder to save beside. Choose a folder in the Export settings." },
    { name: "no file", call: { inputs: {} }, error: "The 'file' input did not arrive." },
  ])("fails $name", async ({ call, error }) => {
    await expect(runStep(exportAction, { host: diskHost().host, ...call })).rejects.toThrow(error);
  });
});

describe("export: two files of one run saved under one name", () => {
  // A/Film.mkv and B/Film.mkv, each made into an English subtitle file, exported into /out.
  async function runTwo(onExisting: string, existing: Record<string, string> = {}) {
    const kit = new RunKit();
    const { host, disk } = diskHost(existing);
    kit.host.placeFile = host.placeFile;
    kit.registry.register(exportAction);
    const definition = testWorkflow(
      [
        testNode("in", "test.input", { paths: ["/films/A/Film.mkv", "/films/B/Film.mkv"] }),
        testNode("tr", "test.transcribe"),
        testNode("mk", "test.makeFile"),
        testNode("out", "export", { destination: "folder", folder: "/out", keepSubfolders: false, template: "{name}.{language}", onExisting }),
      ],
      ["in.media->tr.media", "tr.subtitles->mk.subtitles", "mk.file->out.file"],
    );
    kit.behaviours.set("test.makeFile", async (context) => ({ file: subtitleFile(context.job.sourcePath, { content: `from ${context.job.sourcePath}` }) }));
    const snapshot = await new WorkflowRunner({ runId: "run-1", definition, registry: kit.registry, host: kit.host, retryOnly: false, knownOutputs: [] }).start();
    return { snapshot, disk };
  }

  const exportOf = (snapshot: RunSnapshot, number: number) => snapshot.jobs[number - 1].tasks.out;

  it.each(["fail", "replace"])("“%s”: the second fails and the first job's file stays", async (mode) => {
    const { snapshot, disk } = await runTwo(mode);
    expect(exportOf(snapshot, 1).status).toBe("succeeded");
    expect(exportOf(snapshot, 2)).toMatchObject({
      status: "failed",
      error: 'Another file in this run is also being saved as Film.en.srt. Change the file name so each file gets its own (for example with {filename}), or choose "Keep both".',
    });
    expect(Object.fromEntries(disk)).toEqual({ "/out/Film.en.srt": "from /films/A/Film.mkv" });
  });

  it("“unique”: the second becomes Film (2).en.srt", async () => {
    const { snapshot, disk } = await runTwo("unique");
    expect(snapshot.status).toBe("completed");
    expect(snapshot.outputs.map((output) => output.path)).toEqual(["/out/Film.en.srt", "/out/Film (2).en.srt"]);
    expect(Object.fromEntries(disk)).toEqual({ "/out/Film.en.srt": "from /films/A/Film.mkv", "/out/Film (2).en.srt": "from /films/B/Film.mkv" });
  });
});
