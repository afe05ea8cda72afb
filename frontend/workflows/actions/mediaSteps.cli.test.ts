// The inputs and media steps in real runs over the real back end (quillora-cli): a folder of two
// generated videos, each with two audio tracks and one SRT stream.
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, it, type TestContext } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import type { ActionDefinition } from "../model/actionTypes";
import type { PortValue } from "../model/portValues";
import { node, workflow } from "../model/testWorkflows";
import type { WorkflowDefinition } from "../model/types";
import { AppWorkflowHost } from "../host/workflowHost";
import { WorkflowRunner } from "../run/workflowRunner";
import { createActionRegistry } from "./index";

const run = promisify(execFile);

let bridge: CliBridge;
let folder: string;
const names = ["one.mkv", "two.mkv"];

/**
 * A two-second video with an English mono track at 8 kHz, a German stereo track at 22.05 kHz and
 * an English SRT stream.
 */
async function makeVideo(path: string, line: string): Promise<void> {
  const srt = `${path}.srt`;
  writeFileSync(srt, `1\n00:00:00,200 --> 00:00:00,900\n${line}\n\n2\n00:00:01,000 --> 00:00:01,800\nSecond line\n`);
  await run("ffmpeg", [
    ...["-v", "error", "-y"],
    ...["-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2"],
    ...["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2"],
    ...["-f", "lavfi", "-i", "sine=frequency=660:sample_rate=22050:duration=2"],
    ...["-i", srt],
    ...["-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s"],
    ...["-ac:a:1", "2", "-c:v", "mpeg4", "-c:a", "flac", "-c:s", "srt"],
    ...["-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger", "-metadata:s:s:0", "language=eng"],
    path,
  ]);
}

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  bridge.services.linkSystemFfmpeg();
  folder = join(bridge.folders.home, "videos");
  mkdirSync(folder, { recursive: true });
  await Promise.all(names.map((name, i) => makeVideo(join(folder, name), `Hello from ${i + 1}`)));
}, 60_000);

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

type AudioFacts = { codec_name: string; channels: number; sample_rate: string };

/** What ffprobe read of each audio file while the run still had it (scratch files go when their job ends). */
const probed = new Map<string, AudioFacts>();

/** A last step that reads the audio file it is given with ffprobe, standing in for Export. */
const probeStep: ActionDefinition = {
  id: "test.probeAudio",
  version: 1,
  title: "Probe audio",
  description: "",
  category: "output",
  icon: "audio_file",
  inputs: [{ id: "audio", label: "Audio", accepts: ["audio-asset"], required: true }],
  outputs: [],
  defaults: {},
  fields: [],
  validate: () => [],
  resource: "light",
  async execute({ inputs }) {
    const audio = inputs.audio;
    if (audio?.type !== "audio-asset") throw new Error("no audio");
    probed.set(audio.sourcePath, await probeAudio(audio.path));
    return {};
  },
};

async function runWorkflow(definition: WorkflowDefinition, runId: string) {
  const runner = new WorkflowRunner({ runId, definition, registry: createActionRegistry().register(probeStep), host: new AppWorkflowHost(), retryOnly: false, knownOutputs: [] });
  const snapshot = await runner.start();
  expect({ status: snapshot.status, error: snapshot.error }, bridge.log).toEqual({ status: "completed", error: null });
  const value = (name: string, nodeId: string, port: string): PortValue | undefined =>
    runner.valueOf(`in|${join(folder, name).toLowerCase()}`, nodeId)?.[port];
  return { snapshot, value };
}

async function probeAudio(path: string): Promise<AudioFacts> {
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate", "-of", "json", path]);
  const [stream] = (JSON.parse(stdout) as { streams: { codec_name: string; channels: number; sample_rate: string }[] }).streams;
  return { codec_name: stream.codec_name, channels: stream.channels, sample_rate: stream.sample_rate };
}

async function needs(context: TestContext, cmd: string, args: Record<string, unknown>): Promise<void> {
  if (!(await bridge.hasCommand(cmd, args))) context.skip();
}

it("extracts the German track of every video of a folder as FLAC", { timeout: 120_000 }, async (context) => {
  await needs(context, "extract_audio_track", { task_id: "probe", video_path: "/none.mkv", audio_track: 0, format: "probe", output_path: "/none.wav" });
  const definition = workflow(
    [
      node("in", "input.media", { paths: [folder], includeSubfolders: false }),
      node("inspect", "media.inspect"),
      node("select", "media.selectAudio", { mode: "language", language: "de" }),
      node("extract", "media.extractAudio", { format: "flac" }),
      node("probe", "test.probeAudio"),
    ],
    ["in.media->inspect.media", "inspect.info->select.info", "in.media->extract.media", "select.track->extract.track", "extract.audio->probe.audio"],
  );
  const { value } = await runWorkflow(definition, "run-audio");
  for (const name of names) {
    expect(value(name, "select", "track")).toMatchObject({ trackIndex: 1, reason: "Track 2 (German (FLAC 2.0)), as chosen", usedFallback: false });
    const audio = value(name, "extract", "audio");
    expect(audio).toMatchObject({ type: "audio-asset", sourcePath: join(folder, name), trackIndex: 1, language: "de", format: "flac" });
    expect(probed.get(join(folder, name))).toEqual({ codec_name: "flac", channels: 2, sample_rate: "22050" });
  }
});

it("takes the SRT stream of every video of a folder", { timeout: 120_000 }, async (context) => {
  await needs(context, "extract_subtitle", { video_path: "/none.mkv", track_index: 0, output_path: "/none.srt" });
  const definition = workflow(
    [
      node("in", "input.media", { paths: [folder], includeSubfolders: false }),
      node("inspect", "media.inspect"),
      node("subs", "media.extractSubtitles", { mode: "language", language: "en" }),
    ],
    ["in.media->inspect.media", "inspect.info->subs.info"],
  );
  const { value } = await runWorkflow(definition, "run-subtitles");
  for (const [i, name] of names.entries()) {
    const subtitles = value(name, "subs", "subtitles");
    expect(subtitles).toMatchObject({ type: "subtitles", language: "en", origin: "file", sourcePath: join(folder, name), sourceFormat: "srt" });
    if (subtitles?.type !== "subtitles") throw new Error("no subtitles");
    expect(subtitles.blocks.map(({ startTime, endTime, text }) => ({ startTime, endTime, text }))).toEqual([
      { startTime: 0.2, endTime: 0.9, text: `Hello from ${i + 1}` },
      { startTime: 1, endTime: 1.8, text: "Second line" },
    ]);
  }
});
