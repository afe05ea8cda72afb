// The subtitle steps in a real run over the real back end (quillora-cli): a folder of SRT files
// through Clean up (the back end's clean-up engine), Shift timing and Create subtitle file.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import { ActionRegistry } from "../model/actionRegistry";
import type { ActionDefinition, StepOutputs } from "../model/actionTypes";
import type { SubtitlesValue } from "../model/portValues";
import { node, workflow } from "../model/testWorkflows";
import { AppWorkflowHost } from "../host/workflowHost";
import { WorkflowRunner } from "../run/workflowRunner";
import { cleanupAction, makeFileAction, shiftAction } from "./subtitleActions";

let bridge: CliBridge;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
});

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

/**
 * The subtitle files of one folder, each read with the host's reader: the part of the
 * "Subtitle files" input these steps rely on.
 */
const folderOfSubtitles: ActionDefinition = {
  id: "test.subtitleFolder",
  version: 1,
  title: "Subtitle folder",
  description: "",
  category: "input",
  icon: "subtitles",
  inputs: [],
  outputs: [{ id: "subtitles", label: "Subtitles", type: "subtitles" }],
  defaults: { folder: "" },
  fields: [],
  validate: () => [],
  resource: "light",
  async expand(config, { host }) {
    const paths = await host.listSubtitles(config.folder as string);
    return {
      skipped: [],
      items: paths.map((path) => ({
        key: path,
        label: path.split("/").pop() as string,
        path,
        relativeDir: "",
        viaFolder: true,
        async load({ host: reader }): Promise<StepOutputs> {
          const read = await reader.readSubtitles(path);
          const subtitles: SubtitlesValue = { type: "subtitles", blocks: read.blocks, sourceFormat: read.format, language: "en", origin: "file", sourcePath: path };
          return { subtitles };
        },
      })),
    };
  },
};

const srt = (...cues: [string, string, string][]) => cues.map(([start, end, text], i) => `${i + 1}\n${start} --> ${end}\n${text}\n`).join("\n");

it("cleans a folder of SRT files, shifts them a second later and writes them as SRT", { timeout: 60_000 }, async () => {
  const folder = join(bridge.folders.home, "subs");
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, "a.srt"),
    srt(
      ["00:00:01,000", "00:00:03,000", "<b>Hello</b> there"],
      ["00:00:04,000", "00:00:06,000", "[MUSIC PLAYING]"],
      ["00:00:07,000", "00:00:09,500", "Goodbye now"],
    ),
  );
  writeFileSync(join(folder, "b.srt"), srt(["00:00:00,500", "00:00:02,000", "<font color=\"#ff0000\">Only</font> line"]));

  const registry = new ActionRegistry().register(folderOfSubtitles).register(cleanupAction).register(shiftAction).register(makeFileAction);
  const definition = workflow(
    [
      { id: "in", type: "test.subtitleFolder", version: 1, position: { x: 0, y: 0 }, config: { folder } },
      node("clean", "subtitles.cleanup"),
      node("shift", "subtitles.shift", { seconds: 1 }),
      node("file", "subtitles.makeFile", { format: "same" }),
    ],
    ["in.subtitles->clean.subtitles", "clean.subtitles->shift.subtitles", "shift.subtitles->file.subtitles"],
  );
  const runner = new WorkflowRunner({ runId: "run-steps", definition, registry, host: new AppWorkflowHost(), retryOnly: false, knownOutputs: [] });
  const snapshot = await runner.start();
  expect({ status: snapshot.status, error: snapshot.error }, bridge.log).toEqual({ status: "completed", error: null });

  const file = (name: string) => runner.valueOf(`in|${join(folder, name).toLowerCase()}`, "file")?.file;
  expect(file("a.srt")).toEqual({
    type: "subtitle-file",
    format: "srt",
    content: srt(["00:00:02,000", "00:00:04,000", "Hello there"], ["00:00:08,000", "00:00:10,500", "Goodbye now"]),
    language: "en",
    cueCount: 2,
    sourcePath: join(folder, "a.srt"),
  });
  expect(file("b.srt")).toMatchObject({ format: "srt", cueCount: 1, content: srt(["00:00:01,500", "00:00:03,000", "Only line"]) });
  expect(snapshot.logs.map((entry) => entry.message)).toEqual(expect.arrayContaining(["3 subtitles → 2 subtitles.", "1 subtitle → 1 subtitle."]));
});
