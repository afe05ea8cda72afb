// The dubbing host over the real back end (quillora-cli), on files the test makes.
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it, type TestContext } from "vitest";
import { CliBridge } from "../shell/bridge/cliBridge";
import { createDubbingHost, type DubbingHost } from "./dubbingHost";
import { dubProject, line } from "./dubbingTestKit";
import { projectFiles } from "./project";

const run = promisify(execFile);

let bridge: CliBridge;
let host: DubbingHost;
let work: string;
const signal = () => new AbortController().signal;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  bridge.services.linkSystemFfmpeg();
  host = createDubbingHost({ kind: "subtitle", path: "" });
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

/** A stereo tone of the given length in a Matroska file, made with FFmpeg. */
async function stereoVideo(path: string, seconds: number): Promise<string> {
  await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=44100:duration=${seconds}`, "-ac", "2", "-c:a", "pcm_s16le", path]);
  return path;
}

describe("the dubbing host on real files", { timeout: 30_000 }, () => {
  it("answers a file's size and time, and nothing for a folder or a missing path", async (context) => {
    await needs(context, "path_info", { path: work });
    const path = join(work, "five.wav");
    writeFileSync(path, "12345");
    expect(await host.fileInfo(path)).toEqual({ sizeBytes: 5, modifiedMs: Math.floor(statSync(path).mtimeMs) });
    expect(await host.fileInfo(work)).toBeNull();
    expect(await host.fileInfo(join(work, "none.wav"))).toBeNull();
  });

  it("saves and loads a project, and makes its folder in the application data", async () => {
    const project = dubProject({ id: "dub-cli", segments: [line("seg-1", 1, 2, { translatedText: "Hallo" })] });
    await host.saveProject(project);
    expect(await host.loadProject("dub-cli")).toEqual(project);
    expect(await host.loadProject("dub-none")).toBeNull();
    const folder = await host.projectDir("dub-cli");
    expect(folder).toBe(join(bridge.folders.appData, "dubbing_projects", "dub-cli"));
    expect(statSync(folder).isDirectory()).toBe(true);
  });

  it("prepares a stereo soundtrack for separation", async (context) => {
    await needs(context, "dubbing_prepare_media", { video_path: join(work, "none.mkv"), audio_track: 0, project_dir: join(work, "none") });
    const video = await stereoVideo(join(work, "tone.mkv"), 2);
    const folder = await host.projectDir("dub-media");
    const media = await host.prepareMedia({ videoPath: video, audioTrack: 0, projectDir: folder }, signal());
    expect(media.channelLayout).toBe("stereo");
    expect(media.durationSec).toBeCloseTo(2, 1);
    expect(existsSync(projectFiles(folder).separationInput)).toBe(true);
  });

  it("measures windows without a background stem as having no background level", async (context) => {
    const folder = await host.projectDir("dub-measure");
    const dialogue = projectFiles(folder).dialogueStem;
    await needs(context, "dubbing_measure_windows", { project_dir: folder, dialogue_wav: dialogue, windows: [] });
    mkdirSync(join(folder, "stems"), { recursive: true });
    await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=3", "-ac", "1", dialogue]);
    const rows = await host.measureWindows({ projectDir: folder, dialogueWav: dialogue, backgroundWav: null, windows: [{ id: "a", startSec: 0.5, endSec: 2.5 }] }, signal());
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id: "a", backgroundDb: null });
    expect(rows[0].speechDb).toBeGreaterThan(-60);
  });
});
