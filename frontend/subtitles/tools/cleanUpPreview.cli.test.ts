// Clean Up over the real back end (quillora-cli): the preview counts exactly the subtitles
// whose text on disk changes when the result is saved, checked by reading both files.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import { DEFAULT_CLEANUP_OPTIONS, runCleanup } from "../cleanupService";
import { createBlockToolDocument } from "./toolDocument";

// A font tag, runs of spaces, an SDH cue, a line longer than the layout's 42 characters, and
// one cue the defaults leave alone.
const SOURCE = [
  "1\n00:00:01,000 --> 00:00:03,000\n<font color=\"#ffff00\">Welcome back to the show.</font>\n",
  "2\n00:00:04,000 --> 00:00:06,000\nThis  has   doubled spaces.\n",
  "3\n00:00:07,000 --> 00:00:09,000\n(door slams)\n",
  "4\n00:00:10,000 --> 00:00:13,000\nThis line is much longer than the layout allows for a single line\n",
  "5\n00:00:14,000 --> 00:00:16,000\nNothing to change here.\n",
].join("\n");

/** A SubRip file's cues by their timing line's start: the end and the text as written. */
function cuesByStart(text: string): Map<string, { end: string; text: string }> {
  const cues = new Map<string, { end: string; text: string }>();
  for (const chunk of text.replace(/\r\n/g, "\n").split(/\n{2,}/)) {
    const lines = chunk.split("\n").filter((line, i, all) => i < all.length - 1 || line !== "");
    const timing = lines.findIndex((line) => line.includes(" --> "));
    if (timing < 0) continue;
    const [start, end] = lines[timing].split(" --> ");
    cues.set(start.trim(), { end: end.trim(), text: lines.slice(timing + 1).join("\n") });
  }
  return cues;
}

let bridge: CliBridge;
let work: string;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  work = join(bridge.folders.home, "subs");
  mkdirSync(work);
});

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

describe("the Clean Up preview", { timeout: 30_000 }, () => {
  it("counts as changed every subtitle whose saved text differs from the file, and the removed ones", async () => {
    const path = join(work, "episode.srt");
    writeFileSync(path, SOURCE);
    const document = createBlockToolDocument();
    await document.open(path);
    const opened = document.getSnapshot().opened!;
    const result = (await runCleanup(opened, DEFAULT_CLEANUP_OPTIONS)).blocks;
    const changes = document.mode.compare(opened, result);

    expect(await document.save(result)).toBe(true);
    const before = cuesByStart(SOURCE);
    const after = cuesByStart(readFileSync(path, "utf8"));
    const differing = [...after].filter(([start, cue]) => before.get(start)?.text !== cue.text || before.get(start)?.end !== cue.end);
    const gone = [...before.keys()].filter((start) => !after.has(start));

    expect(changes.rows.map((row) => row.number)).toHaveLength(differing.length);
    expect(changes.rows.map((row) => row.text)).toEqual(differing.map(([, cue]) => cue.text));
    expect(changes.removed).toBe(gone.length);
    // The fixture's own faults, so the comparison above cannot pass by finding nothing.
    expect(differing.map(([start]) => start)).toEqual(["00:00:01,000", "00:00:04,000", "00:00:10,000"]);
    expect(gone).toEqual(["00:00:07,000"]);
    // Each changed row shows what the file held.
    expect(changes.rows.map((row) => row.oldText)).toEqual(differing.map(([start]) => before.get(start)!.text));
  });
});
