// The workflow host over the real back end (quillora-cli), on files the test makes.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it, type TestContext } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import { AppWorkflowHost } from "./workflowHost";

const run = promisify(execFile);

let bridge: CliBridge;
let host: AppWorkflowHost;
let work: string;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  bridge.services.linkSystemFfmpeg();
  host = new AppWorkflowHost();
  work = join(bridge.folders.home, "work");
  mkdirSync(work);
});

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

/** Skips a check whose command this build does not carry yet. */
async function needs(context: TestContext, cmd: string, args: Record<string, unknown>): Promise<void> {
  if (!(await bridge.hasCommand(cmd, args))) context.skip();
}

const needsFileCommands = (context: TestContext) => needs(context, "path_info", { path: work });

function file(path: string, text = "x"): string {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
  return path;
}

const partials = (folder: string) => readdirSync(folder).filter((name) => name.includes(".partial-"));

/** A mono sine tone of the given length, made with FFmpeg. */
async function tone(path: string, seconds: number): Promise<string> {
  await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=8000:duration=${seconds}`, "-ac", "1", path]);
  return path;
}

const isAbort = (error: unknown) => (error as { name?: string }).name === "AbortError";

describe("files and folders", { timeout: 20_000 }, () => {
  it("listMedia finds the media files below a folder, sorted, without dot files", async () => {
    const folder = join(work, "scan");
    for (const name of ["b.wav", "a.MP4", "notes.txt", ".hidden.mp4", "sub/c.mkv", "sub/d.srt"]) file(join(folder, name));
    expect(await host.listMedia(folder)).toEqual([join(folder, "a.MP4"), join(folder, "b.wav"), join(folder, "sub/c.mkv")]);
  });

  it("pathInfo answers a file's size and time, a folder, and a missing path", async (context) => {
    await needsFileCommands(context);
    const path = file(join(work, "info/five.txt"), "12345");
    expect(await host.pathInfo(path)).toEqual({ exists: true, isFile: true, isDirectory: false, size: 5, modified: Math.floor(statSync(path).mtimeMs) });
    expect(await host.pathInfo(join(work, "info"))).toMatchObject({ exists: true, isFile: false, isDirectory: true, size: 0 });
    expect(await host.pathInfo(join(work, "info/none.txt"))).toEqual({ exists: false, isFile: false, isDirectory: false, size: 0, modified: 0 });
    expect(await host.exists(path)).toBe(true);
  });

  it("placeFile writes new files, leaves an existing one unless told to replace it, and leaves no partial file", async (context) => {
    await needsFileCommands(context);
    const folder = join(work, "place");
    const destination = join(folder, "out/talk.srt");
    expect(await host.placeFile({ content: "first", destination, replace: false })).toEqual({ status: "placed", path: destination, replaced: false });
    expect(await host.placeFile({ content: "second", destination, replace: false })).toEqual({ status: "exists", path: destination, replaced: false });
    expect(readFileSync(destination, "utf8")).toBe("first");
    expect(await host.placeFile({ content: "third", destination, replace: true })).toEqual({ status: "placed", path: destination, replaced: true });
    expect(readFileSync(destination, "utf8")).toBe("third");
    const copy = join(folder, "out/copy.srt");
    expect(await host.placeFile({ source: destination, destination: copy, replace: true })).toEqual({ status: "placed", path: copy, replaced: false });
    expect(readFileSync(copy, "utf8")).toBe("third");
    expect(partials(join(folder, "out"))).toEqual([]);
    await expect(host.placeFile({ content: "x", source: destination, destination: copy, replace: true })).rejects.toThrow(
      "Exactly one of a source file or text content is needed.",
    );
  });

  it("makes a run's scratch folder and removes what is in it, and nothing outside", async (context) => {
    await needs(context, "create_workflow_scratch", { run_id: "../probe" });
    const scratch = await host.createScratch("run-host-1");
    expect(scratch).toBe(join(bridge.folders.appData, "temp", "workflow-run-host-1"));
    expect(await host.createScratch("run-host-1")).toBe(scratch);
    expect(statSync(scratch).isDirectory()).toBe(true);
    const inside = file(join(scratch, "job-1.srt"));
    const kept = file(join(scratch, "job-2.srt"));
    await host.removeScratch(inside);
    expect([existsSync(inside), existsSync(kept)]).toEqual([false, true]);
    const outside = file(join(work, "keep.srt"));
    await expect(host.removeScratch(outside)).rejects.toThrow("Refusing to delete something that is not in a workflow scratch folder.");
    await expect(host.removeScratch(join(bridge.folders.appData, "temp"))).rejects.toThrow(
      "Refusing to delete something that is not in a workflow scratch folder.",
    );
    await host.removeScratch(scratch);
    expect([existsSync(scratch), existsSync(outside)]).toEqual([false, true]);
    await expect(host.removeScratch(scratch)).resolves.toBeUndefined();
    await expect(host.createScratch("../escape")).rejects.toThrow("Invalid run id.");
  });
});

// FFmpeg encodes minutes of audio here; a busy machine may take a while.
describe("extractAudio", { timeout: 60_000 }, () => {
  const probe = { task_id: "probe", video_path: "/none.mkv", audio_track: 0, format: "probe", output_path: "/none.wav" };

  it("writes the track with progress for its task", async (context) => {
    await needs(context, "extract_audio_track", probe);
    const source = await tone(join(work, "clip.wav"), 180);
    const output = join(work, "audio/clip.mp3");
    const fractions: (number | undefined)[] = [];
    const written = await host.extractAudio(
      { taskId: "audio-full", mediaPath: source, trackIndex: 0, format: "mp3", sampleRate: 44100, channels: 2, bitrateKbps: 192, outputPath: output },
      new AbortController().signal,
      (fraction) => fractions.push(fraction),
    );
    expect(written).toBe(output);
    expect(statSync(output).size).toBeGreaterThan(0);
    expect(partials(join(work, "audio"))).toEqual([]);
    expect(fractions.length).toBeGreaterThan(0);
    expect(fractions.every((fraction) => fraction !== undefined && fraction >= 0 && fraction <= 0.99)).toBe(true);
    expect([...fractions].sort((a, b) => (a ?? 0) - (b ?? 0))).toEqual(fractions);
  });

  it("aborted while FFmpeg runs: cancelled, no file and no partial file left", async (context) => {
    await needs(context, "extract_audio_track", probe);
    const source = await tone(join(work, "long.wav"), 1200);
    const folder = join(work, "cancelled");
    const output = join(folder, "long.mp3");
    const controller = new AbortController();
    let reported = 0;
    const extraction = host
      .extractAudio(
        { taskId: "audio-stop", mediaPath: source, trackIndex: 0, format: "mp3", sampleRate: 44100, channels: 2, outputPath: output },
        controller.signal,
        () => {
          reported++;
          controller.abort();
        },
      )
      .then(
        () => "finished",
        (error: unknown) => (isAbort(error) ? "aborted" : String(error)),
      );
    expect(await extraction).toBe("aborted");
    expect(reported).toBeGreaterThan(0);
    expect(existsSync(output)).toBe(false);
    expect(partials(folder)).toEqual([]);
    await expect(bridge.call("cancel_workflow_task", { task_id: "audio-stop" })).resolves.toBe(false);
  });
});
