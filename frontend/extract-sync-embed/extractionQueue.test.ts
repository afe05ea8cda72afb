import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { settle } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { extractionJob, extractionFileName, extractionQueue, rememberedSaveFolders, unqueueVideo } from "./extractionQueue";
import { extractProgress } from "./progressStores";
import { MediaJobsBackEnd } from "./testBackEnd";

const backEnd = new MediaJobsBackEnd();
const bridge = backEnd.bridge;
const MOVIE = "/films/Movie.mkv";

beforeAll(async () => {
  bridge.install();
  await extractProgress.start();
});
afterAll(() => bridge.uninstall());
beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  extractionQueue.stop();
  await settle();
  extractionQueue.removeWhere(() => true);
  extractionQueue.dismissBatch();
  rememberedSaveFolders.clear();
  bridge.calls.length = 0;
  bridge.dialogsShown.length = 0;
});

test.each([
  { video: MOVIE, track: 3, language: "eng", name: "Movie.track3.eng.srt" },
  { video: "D:\\Films\\Movie.Part.2.mp4", track: 0, language: "und", name: "Movie.Part.2.track0.und.srt" },
])("track $track $language of $video is named $name", ({ video, track, language, name }) => {
  expect(extractionFileName(extractionJob(video, track, language))).toBe(name);
});

describe("runQueuedExtraction through the queue", () => {
  test('track 3 "eng" of /films/Movie.mkv is saved beside it as Movie.track3.eng.srt, registered and marked extracting', async () => {
    extractionQueue.enqueue([extractionJob(MOVIE, 3, "eng")]);
    await settle();
    expect(backEnd.extractOutputs()).toEqual(["/films/Movie.track3.eng.srt"]);
    expect(extractProgress.getExtractions().get(`${MOVIE}:3`)).toEqual({ videoPath: MOVIE, trackIndex: 3, status: "extracting" });
    expect(taskRegistry.getTasks().get(`extract:${MOVIE}:3`)?.label).toBe("Extracting subtitles from Movie.mkv");
    backEnd.finishExtraction(`${MOVIE}:3`);
    await settle();
    expect(extractionQueue.getSnapshot().results.get(`${MOVIE}:3`)).toEqual({ ok: true, output: "/films/Movie.track3.eng.srt" });
  });

  test("a PGS track answers the .sup file the back end wrote", async () => {
    extractionQueue.enqueue([extractionJob(MOVIE, 4, "eng")]);
    await settle();
    backEnd.finishExtraction(`${MOVIE}:4`, "/films/Movie.track4.eng.sup");
    await settle();
    expect(extractionQueue.getSnapshot().results.get(`${MOVIE}:4`)).toEqual({ ok: true, output: "/films/Movie.track4.eng.sup" });
  });

  test.each(["Permission denied (os error 13)", "Failed to write: Access Denied"])(
    'a refused write ("%s") asks once with the save dialog; the next track of that folder goes to the chosen folder',
    async (refusal) => {
      bridge.scriptDialog("save", "/home/tester/Subs/Movie.track2.eng.srt");
      extractionQueue.enqueue([extractionJob(MOVIE, 2, "eng"), extractionJob("/films/Other.mkv", 5, "fre")]);
      await settle();
      backEnd.failExtraction(`${MOVIE}:2`, refusal);
      await settle();
      expect(bridge.dialogsShown).toEqual([
        {
          kind: "save",
          args: { title: "Save Subtitle File", defaultPath: "/films/Movie.track2.eng.srt", filters: [{ name: "Subtitle", extensions: ["srt"] }] },
        },
      ]);
      expect(backEnd.extractOutputs()).toEqual(["/films/Movie.track2.eng.srt", "/home/tester/Subs/Movie.track2.eng.srt"]);
      backEnd.finishExtraction(`${MOVIE}:2`);
      await settle();
      backEnd.failExtraction("/films/Other.mkv:5", refusal);
      await settle();
      expect(bridge.dialogsShown).toHaveLength(1);
      expect(backEnd.extractOutputs().slice(2)).toEqual(["/films/Other.track5.fre.srt", "/home/tester/Subs/Other.track5.fre.srt"]);
      backEnd.finishExtraction("/films/Other.mkv:5");
      await settle();
      const { results, batch } = extractionQueue.getSnapshot();
      expect(results.get(`${MOVIE}:2`)).toEqual({ ok: true, output: "/home/tester/Subs/Movie.track2.eng.srt" });
      expect(results.get("/films/Other.mkv:5")).toEqual({ ok: true, output: "/home/tester/Subs/Other.track5.fre.srt" });
      expect(batch).toMatchObject({ total: 2, done: 2, failed: 0 });
    },
  );

  test("closing the save dialog ends the job without a result or a failure", async () => {
    bridge.scriptDialog("save", null);
    extractionQueue.enqueue([extractionJob(MOVIE, 2, "eng")]);
    await settle();
    backEnd.failExtraction(`${MOVIE}:2`, "Permission denied");
    await settle();
    const { results, batch } = extractionQueue.getSnapshot();
    expect(results.has(`${MOVIE}:2`)).toBe(false);
    expect(batch).toMatchObject({ total: 1, done: 1, failed: 0, active: false });
    expect(extractProgress.getExtractions().has(`${MOVIE}:2`)).toBe(false);
  });

  test("any other failure is the job's, shown as its error, with its progress cleared", async () => {
    extractionQueue.enqueue([extractionJob(MOVIE, 2, "eng")]);
    await settle();
    backEnd.failExtraction(`${MOVIE}:2`, "Subtitle stream 2 not found");
    await settle();
    expect(bridge.dialogsShown).toEqual([]);
    expect(extractionQueue.getSnapshot().results.get(`${MOVIE}:2`)).toEqual({ ok: false, error: "Subtitle stream 2 not found" });
    expect(extractProgress.getExtractions().has(`${MOVIE}:2`)).toBe(false);
  });

  test('"Extraction cancelled" from outside the queue is no failure and empties the rest of the queue', async () => {
    extractionQueue.enqueue([1, 2, 3].map((track) => extractionJob(MOVIE, track, "eng")));
    await settle();
    // The app-wide task list's cancel, not the queue's.
    await taskRegistry.getTasks().get(`extract:${MOVIE}:1`)?.onCancel?.();
    await settle();
    const snapshot = extractionQueue.getSnapshot();
    expect(snapshot.results.size).toBe(0);
    expect(snapshot.queued).toEqual([]);
    expect(snapshot.running).toEqual([]);
    // Nothing was done and nothing failed: the batch is gone.
    expect(snapshot.batch).toBeNull();
    expect(backEnd.extractOutputs()).toHaveLength(1);
  });

  test("removing a video unqueues its running and queued tracks, and leaves other videos' alone", async () => {
    extractionQueue.enqueue([extractionJob(MOVIE, 1, "eng"), extractionJob("/films/Movie.mkv.bak.mkv", 1, "eng"), extractionJob(MOVIE, 2, "eng")]);
    await settle();
    unqueueVideo(MOVIE);
    await settle();
    const snapshot = extractionQueue.getSnapshot();
    expect(bridge.callsOf("cancel_extract")).toEqual([{ video_path: MOVIE, track_index: 1 }]);
    expect([...snapshot.running, ...snapshot.queued]).toEqual(["/films/Movie.mkv.bak.mkv:1"]);
  });
});
