// The test tools themselves: the Node page services keep to the host's rules, and the bridge
// over quillora-cli reaches the real back end in the same temporary folders.
import { execFile } from "node:child_process";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { callCommand, CommandError, listenEvent, type Ending } from "./bridge";
import { CliBridge } from "./cliBridge";
import { NodePageServices, outsideSentence } from "./nodePageServices";
import { files, paths } from "./pageServices";

describe("NodePageServices", () => {
  let services: NodePageServices;
  afterEach(() => {
    services.uninstall();
    services.dispose();
  });

  it.each([
    { name: "a path outside the folder", path: () => "/etc/passwd" },
    { name: "a path that leaves it through ..", path: () => join(services.folders.home, "../../..", "etc", "passwd") },
    { name: "a link that leads out", path: () => join(services.folders.home, "out", "passwd") },
    { name: "a relative path", path: () => "home/notes.txt" },
  ])("refuses $name", async ({ path }) => {
    services = new NodePageServices().install();
    symlinkSync("/etc", join(services.folders.home, "out"));
    const target = path();
    await expect(files.readText(target)).rejects.toThrow(outsideSentence(target));
    await expect(files.writeText(target, "x")).rejects.toThrow(outsideSentence(target));
  });

  it("answers in the host's words, and keeps the scope folders", async () => {
    services = new NodePageServices().install();
    const missing = join(services.folders.home, "missing.txt");
    await expect(files.readText(missing)).rejects.toThrow(/^No such file or directory \(os error 2\)$/);
    await expect(files.remove(services.folders.home, { recursive: true })).rejects.toThrow(`The folder ${services.folders.home} cannot be removed.`);
    mkdirSync(join(services.folders.home, "b"));
    writeFileSync(join(services.folders.home, "a.txt"), "x");
    expect(await files.readDir(services.folders.home)).toEqual([
      { name: "a.txt", isDirectory: false, isFile: true },
      { name: "b", isDirectory: true, isFile: false },
    ]);
  });
});

describe("CliBridge", () => {
  let bridge: CliBridge;
  beforeAll(async () => {
    bridge = (await CliBridge.start()).install();
  });
  afterAll(async () => {
    bridge.uninstall();
    expect(await bridge.close()).toBe(0);
  });

  it("names the same application-data folder as the page services", async () => {
    const models = await callCommand<string>("get_models_dir");
    expect(models).toBe(join(await paths.appDataDir(), "models"));
    expect(models.startsWith(bridge.folders.root)).toBe(true);
  });

  it("passes the back end's sentence on unchanged", async () => {
    await expect(callCommand("no_such_command")).rejects.toThrow(/^command no_such_command not found$/);
    await expect(callCommand("scan_directory_for_media", { directory_path: join(bridge.folders.home, "none") })).rejects.toThrow(
      /^Directory does not exist$/,
    );
  });

  it("delivers the back end's events to listeners, before the command's answer", async () => {
    const file = join(bridge.folders.home, "missing.mp4");
    const seen: unknown[] = [];
    const stop = await listenEvent("scan-progress", (payload) => seen.push(payload));
    await callCommand("scan_video_file", { file_path: file }).catch(() => undefined);
    stop();
    expect(seen).toContainEqual({ file, status: "scanning" });
  });

  // A minute of 720p video with sound (Debian's ffmpeg, which the back end finds on the PATH),
  // made once.
  let made: Promise<string> | null = null;
  const longVideo = () =>
    (made ??= (async () => {
      const video = join(bridge.folders.home, "long.mkv");
      await promisify(execFile)("ffmpeg", [
        ...["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60"],
        ...["-f", "lavfi", "-i", "sine=duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", video],
      ]);
      return video;
    })());

  // A long job sent with its cancel right behind it: the cancel finds the job (jobs and their
  // cancels start in the order sent), and the job's answer reaches the page as cancelled.
  it.each([
    {
      name: "a preview copy",
      job: (video: string) => ({ cmd: "prepare_video_preview", args: { video_path: video, mode: "transcode", duration: 30 } }),
      cancel: (video: string) => ({ cmd: "cancel_video_preview", args: { video_path: video } }),
    },
    {
      name: "an embedding",
      job: (video: string) => ({
        cmd: "embed_subtitles",
        args: {
          video_path: video,
          subtitles: [{ content: "1\n00:00:01,000 --> 00:00:02,000\nHello\n", format: "srt", language: "eng" }],
          options: { output: "new_file", make_default: false, remove_existing: false },
        },
      }),
      cancel: (video: string) => ({ cmd: "cancel_embed", args: { video_path: video } }),
    },
    {
      name: "a workflow's audio extraction",
      job: (video: string) => ({
        cmd: "extract_audio_track",
        args: { task_id: "cancel-test", video_path: video, audio_track: 0, format: "flac", output_path: `${video}.flac` },
      }),
      cancel: () => ({ cmd: "cancel_workflow_task", args: { task_id: "cancel-test" } }),
    },
  ])("$name stopped by its cancel reaches the page as cancelled", async ({ job, cancel }) => {
    const video = await longVideo();
    const started = job(video);
    const stopped = cancel(video);
    const answer = callCommand(started.cmd, started.args).then(
      () => null,
      (error: unknown) => error,
    );
    await expect(callCommand(stopped.cmd, stopped.args)).resolves.toBe(true);
    const error = await answer;
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).ending).toBe<Ending>("cancelled");
  }, 60_000);
});
