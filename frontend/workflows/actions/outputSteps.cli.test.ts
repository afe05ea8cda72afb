// Export and Embed in video in real runs over the real back end (quillora-cli): audio tracks of a
// folder of generated videos saved into a folder three times over, and the subtitle file beside
// a video added to a new copy of it.
import { execFile } from "node:child_process";
import { mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, it, type TestContext } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import type { RunSnapshot } from "../run/runTypes";
import { node, workflow } from "../model/testWorkflows";
import type { WorkflowDefinition } from "../model/types";
import { AppWorkflowHost } from "../host/workflowHost";
import { WorkflowRunner } from "../run/workflowRunner";
import { createActionRegistry } from "./index";

const run = promisify(execFile);

let bridge: CliBridge;
let home: string;

/** A two-second video with one mono tone track, in the container its extension names. */
async function makeVideo(path: string, frequency: number): Promise<void> {
  await run("ffmpeg", [
    ...["-v", "error", "-y"],
    ...["-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2"],
    ...["-f", "lavfi", "-i", `sine=frequency=${frequency}:sample_rate=8000:duration=2`],
    ...["-c:v", "mpeg4", "-c:a", "aac", "-shortest"],
    path,
  ]);
}

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  bridge.services.linkSystemFfmpeg();
  home = bridge.folders.home;
}, 60_000);

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

async function needs(context: TestContext, cmd: string, args: Record<string, unknown>): Promise<void> {
  if (!(await bridge.hasCommand(cmd, args))) context.skip();
}

let runs = 0;

async function runWorkflow(definition: WorkflowDefinition): Promise<RunSnapshot> {
  runs += 1;
  const runner = new WorkflowRunner({ runId: `run-out-${runs}`, definition, registry: createActionRegistry(), host: new AppWorkflowHost(), retryOnly: false, knownOutputs: [] });
  const snapshot = await runner.start();
  const failures = snapshot.jobs.flatMap((job) => Object.values(job.tasks).filter((task) => task.status === "failed").map((task) => task.error));
  expect({ status: snapshot.status, error: snapshot.error, failures }, bridge.log).toEqual({ status: "completed", error: null, failures: [] });
  return snapshot;
}

const listing = (folder: string) => Object.fromEntries(readdirSync(folder).sort().map((name) => [name, statSync(join(folder, name)).mtimeMs]));

it("saves the audio of every video of a folder into a folder: usual names, then (2), then left as they are", { timeout: 180_000 }, async (context) => {
  await needs(context, "place_output_file", { source: null, content: null, destination: "/none.txt", replace: false });
  const videos = join(home, "audio-videos");
  const out = join(home, "audio-out");
  mkdirSync(videos, { recursive: true });
  await Promise.all([makeVideo(join(videos, "one.mp4"), 440), makeVideo(join(videos, "two.mp4"), 660)]);
  const definition = (onExisting: string) =>
    workflow(
      [
        node("in", "input.media", { paths: [videos] }),
        node("inspect", "media.inspect"),
        node("select", "media.selectAudio"),
        node("audio", "media.extractAudio", { format: "flac" }),
        node("out", "export", { destination: "folder", folder: out, template: "{name}", onExisting }),
      ],
      ["in.media->inspect.media", "inspect.info->select.info", "in.media->audio.media", "select.track->audio.track", "audio.audio->out.file"],
    );

  const first = await runWorkflow(definition("unique"));
  expect(first.outputs.map((output) => [output.path, output.kind, output.skipped])).toEqual([
    [join(out, "one.flac"), "audio", false],
    [join(out, "two.flac"), "audio", false],
  ]);
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", join(out, "one.flac")]);
  expect(stdout.trim()).toBe("flac");

  const second = await runWorkflow(definition("unique"));
  expect(second.outputs.map((output) => output.path)).toEqual([join(out, "one (2).flac"), join(out, "two (2).flac")]);
  expect(second.logs.map((entry) => entry.message)).toContain("A file with the usual name already existed; saved as one (2).flac.");
  const before = listing(out);
  expect(Object.keys(before)).toEqual(["one (2).flac", "one.flac", "two (2).flac", "two.flac"]);

  const third = await runWorkflow(definition("skip"));
  expect(third.outputs.map((output) => [output.path, output.skipped])).toEqual([
    [join(out, "one.flac"), true],
    [join(out, "two.flac"), true],
  ]);
  expect(listing(out)).toEqual(before);
});

it("adds the subtitle file beside a video to a new copy of it", { timeout: 120_000 }, async (context) => {
  await needs(context, "embed_subtitles", { video_path: "/none/none.mkv", subtitles: [], options: { output: "new_file", make_default: false, remove_existing: false } });
  const folder = join(home, "embed");
  mkdirSync(folder, { recursive: true });
  const film = join(folder, "Film.mkv");
  await makeVideo(film, 440);
  writeFileSync(join(folder, "Film.en.srt"), "1\n00:00:00,200 --> 00:00:01,500\nHello there\n");
  const snapshot = await runWorkflow(
    workflow([node("in", "input.media", { paths: [film] }), node("embed", "media.embed", { sidecars: true })], ["in.media->embed.media"]),
  );
  const saved = join(folder, "Film.subs.mkv");
  expect(snapshot.outputs).toEqual([{ jobKey: expect.any(String), nodeId: "embed", path: saved, kind: "video", skipped: false }]);
  expect(snapshot.logs.map((entry) => entry.message)).toEqual(
    expect.arrayContaining(["Film.mkv: 1 subtitle file beside it.", `Film.mkv → Film.subs.mkv in ${folder}.`]),
  );
  const { stdout } = await run("ffprobe", ["-v", "error", "-select_streams", "s", "-show_entries", "stream=codec_name:stream_tags=language", "-of", "json", saved]);
  const streams = (JSON.parse(stdout) as { streams: { codec_name: string; tags?: { language?: string } }[] }).streams;
  expect(streams.map((stream) => [stream.codec_name, stream.tags?.language])).toEqual([["subrip", "eng"]]);
});
