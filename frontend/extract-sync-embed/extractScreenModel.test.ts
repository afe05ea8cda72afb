import { describe, expect, test } from "vitest";
import type { JobQueueSnapshot } from "../shell/jobQueue";
import {
  ALL_TRACKS,
  applySelectorChoice,
  batchCurrent,
  CLEAR_SELECTION,
  codecLabel,
  jobsToEnqueue,
  languageSelectorOptions,
  outputOpensIn,
  sidecarName,
  toggleFileSelection,
  trackDescription,
  trackState,
  tracksOnScreen,
} from "./extractScreenModel";
import { toolsState } from "./toolsNotice";
import { probedVideo } from "./testBackEnd";
import type { ExtractProgressEntry } from "./progressStores";

const snapshot = (fields: Partial<JobQueueSnapshot<string>> = {}): JobQueueSnapshot<string> => ({ queued: [], running: [], results: new Map(), batch: null, ...fields });

const A = probedVideo("/v/A.mkv", [
  { index: 2, language: "eng" },
  { index: 3, language: "ger", codec: "hdmv_pgs_subtitle" },
  { index: 4, language: "und" },
  { index: -1, language: "en", title: "/v/A.en.srt", is_embedded: false },
]);
const B = probedVideo("/v/B.mkv", [
  { index: 1, language: "deu" },
  { index: 2, language: "" },
  { index: 5, language: "xyz" },
]);
const scanning = { ...probedVideo("/v/C.mkv", [{ index: 0, language: "eng" }]), status: "scanning" as const };
const tracks = tracksOnScreen([A, B, scanning]);

test.each([
  ["SUBRIP", "SubRip text"],
  ["hdmv_pgs_subtitle", "PGS image (Blu-ray)"],
  ["DVD_SUBTITLE", "VobSub image (DVD)"],
  ["dvb_teletext", "Teletext"],
  ["eia_608", "eia_608"],
])("codec %s reads %s", (codec, label) => {
  expect(codecLabel(codec)).toBe(label);
});

test("tracks on screen: the embedded tracks of ready files only, with their language labels", () => {
  expect(tracks.map((track) => [track.key, track.languageLabel])).toEqual([
    ["/v/A.mkv:2", "English"],
    ["/v/A.mkv:3", "German"],
    ["/v/A.mkv:4", "Unknown"],
    ["/v/B.mkv:1", "German"],
    ["/v/B.mkv:2", "Unknown"],
    ["/v/B.mkv:5", "XYZ"],
  ]);
});

describe("the language selector", () => {
  test("one option per language by count, then by label; then all and clear", () => {
    expect(languageSelectorOptions(tracks).map((option) => option.label)).toEqual([
      "German · 2",
      "Unknown · 2",
      "English · 1",
      "XYZ · 1",
      "All tracks · 6",
      "Clear selection",
    ]);
  });

  test("a language adds its tracks across files; clear removes only the tracks on screen", () => {
    const german = languageSelectorOptions(tracks)[0].value;
    const withGerman = applySelectorChoice(new Set(["/elsewhere.mkv:1"]), tracks, german);
    expect([...withGerman]).toEqual(["/elsewhere.mkv:1", "/v/A.mkv:3", "/v/B.mkv:1"]);
    expect(applySelectorChoice(withGerman, tracks, ALL_TRACKS).size).toBe(7);
    expect([...applySelectorChoice(withGerman, tracks, CLEAR_SELECTION)]).toEqual(["/elsewhere.mkv:1"]);
  });

  test("a file's tick box selects all of its tracks unless all are selected", () => {
    const keys = ["/v/A.mkv:2", "/v/A.mkv:3"];
    const some = new Set(["/v/A.mkv:2"]);
    expect([...toggleFileSelection(some, keys)]).toEqual(keys);
    expect([...toggleFileSelection(new Set(keys), keys)]).toEqual([]);
  });
});

test("only selected tracks that are neither queued nor running are enqueued, in screen order", () => {
  const selection = new Set(["/v/B.mkv:1", "/v/A.mkv:2", "/v/A.mkv:3", "/v/A.mkv:4"]);
  const jobs = jobsToEnqueue(selection, tracks, snapshot({ running: ["/v/A.mkv:3"], queued: ["/v/A.mkv:4"] }));
  expect(jobs).toEqual([
    { key: "/v/A.mkv:2", videoPath: "/v/A.mkv", trackIndex: 2, language: "eng" },
    { key: "/v/B.mkv:1", videoPath: "/v/B.mkv", trackIndex: 1, language: "deu" },
  ]);
});

describe("a track's state", () => {
  const progress = (entry?: Partial<ExtractProgressEntry>) =>
    new Map(entry ? [["/v/A.mkv:2", { videoPath: "/v/A.mkv", trackIndex: 2, status: "extracting" as const, ...entry }]] : []);

  test.each([
    { name: "running without a percentage", snap: snapshot({ running: ["/v/A.mkv:2"] }), entry: {}, state: { kind: "running", percentage: undefined, label: "Extracting…" } },
    { name: "running at 42 with a notice", snap: snapshot({ running: ["/v/A.mkv:2"] }), entry: { percentage: 42, message: "Retrying" }, state: { kind: "running", percentage: 42, label: "Retrying" } },
    { name: "second in the queue", snap: snapshot({ queued: ["/v/B.mkv:1", "/v/A.mkv:2"] }), entry: undefined, state: { kind: "queued", position: 2 } },
    {
      name: "a .SUP output opens in Convert",
      snap: snapshot({ results: new Map([["/v/A.mkv:2", { ok: true as const, output: "/v/A.track2.eng.SUP" }]]) }),
      entry: undefined,
      state: { kind: "succeeded", output: "/v/A.track2.eng.SUP", opensIn: "convert" },
    },
    { name: "failed", snap: snapshot({ results: new Map([["/v/A.mkv:2", { ok: false as const, error: "No space left" }]]) }), entry: undefined, state: { kind: "failed", error: "No space left" } },
    { name: "nothing yet", snap: snapshot(), entry: undefined, state: { kind: "idle" } },
  ])("$name", ({ snap, entry, state }) => {
    expect(trackState("/v/A.mkv:2", snap, progress(entry))).toEqual(state);
  });

  test.each([
    ["/v/a.sub", "convert"],
    ["/v/a.srt", "edit"],
    ["/v/a.ass", "edit"],
    ["/v/a.idx", "edit"],
  ])("%s opens in %s", (output, target) => {
    expect(outputOpensIn(output)).toBe(target);
  });
});

test("track descriptions and sidecar names", () => {
  expect(trackDescription({ index: 3, codec: "ass", language: "eng", title: "Signs", is_embedded: true })).toBe("Signs · ASS styled text · track 3");
  expect(trackDescription({ index: 4, codec: "subrip", language: "eng", title: null, is_embedded: true })).toBe("SubRip text · track 4");
  expect(sidecarName({ index: -1, codec: "srt", language: "en", title: "/v/A.en.srt", is_embedded: false })).toBe("A.en.srt");
  expect(sidecarName({ index: -2, codec: "srt", language: "", title: null, is_embedded: false })).toBe("External file 2");
});

test("the batch bar follows the running track: its share and file · language — message", () => {
  const entry = { videoPath: "/v/B.mkv", trackIndex: 1, status: "extracting" as const, percentage: 50, message: "Retrying" };
  expect(batchCurrent(snapshot({ running: ["/v/B.mkv:1"] }), new Map([["/v/B.mkv:1", entry]]), tracks)).toEqual({ fraction: 0.5, label: "B.mkv · German — Retrying" });
  expect(batchCurrent(snapshot({ running: ["/v/B.mkv:1"] }), new Map(), tracks)).toEqual({ fraction: 0, label: "B.mkv · German" });
  expect(batchCurrent(snapshot(), new Map(), tracks)).toEqual({ fraction: 0 });
});

test.each([
  { checked: false, ready: false, missing: ["FFmpeg"], state: { setupRequired: false, notice: null } },
  { checked: true, ready: true, missing: [], state: { setupRequired: false, notice: null } },
  { checked: true, ready: false, missing: ["FFmpeg", "FFprobe"], state: { setupRequired: true, notice: "FFmpeg and FFprobe are needed to do it." } },
  { checked: true, ready: false, missing: [], state: { setupRequired: true, notice: null } },
])("tools: checked $checked, ready $ready, missing $missing", ({ checked, ready, missing, state }) => {
  expect(toolsState(checked, ready, missing, "do it")).toEqual(state);
});
