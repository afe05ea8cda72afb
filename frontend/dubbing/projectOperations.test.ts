import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { dubProject, line, sample, speaker, take } from "./dubbingTestKit";
import type { DubbingProject } from "./project";
import type { DubbingCue } from "./projectStore";
import {
  cleanUpSoundDescriptions,
  detectSpeakersAgain,
  importTranslationFile,
  useLibraryVoice,
  useLineAsSample,
  useSubtitleFileNames,
  type OperationContext,
} from "./projectOperations";
import { cue, FakeDubbingHost, FILES, PROJECT_DIR } from "./run/fakeDubbingHost";
import { shortSampleWarning } from "./voiceSamples";
import type { LibraryVoice } from "../voices/voiceLibraryClient";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

/** The operations over a project held here, with what they report. */
function operate(start: DubbingProject, cues: DubbingCue[] = []) {
  const host = new FakeDubbingHost(start);
  const seen = { project: start, info: null as string | null, error: null as string | null, host, reads: 0 };
  const context: OperationContext = {
    project: () => seen.project,
    files: () => FILES,
    library: () => null,
    update: async (edit) => {
      seen.project = edit(seen.project);
    },
    host,
    info: (text) => (seen.info = text),
    error: (text) => (seen.error = text),
    now: () => 99,
    readCues: async () => {
      seen.reads += 1;
      return cues;
    },
  };
  return { seen, context };
}

const questions = () => bridge.dialogsShown.filter((shown) => shown.kind === "ask").map((shown) => shown.args);

describe("removing sound descriptions", () => {
  test("asks with one line left out and two cleaned, then reports both", async () => {
    const project = dubProject({
      segments: [
        line("song", 0, 1, { sourceText: "♪ la la ♪" }),
        line("sigh", 1, 2, { sourceText: "[sighs] I know." }),
        line("door", 2, 3, { sourceText: "[DOOR SLAMS] Run!" }),
      ],
    });
    const { seen, context } = operate(project);
    bridge.scriptDialog("ask", true);
    await cleanUpSoundDescriptions(context);
    expect(questions()).toEqual([
      expect.objectContaining({
        title: "Remove sound descriptions?",
        okLabel: "Remove them",
        text: "1 line is only a sound or a song and will be left out of the dub; the original sound plays there. 2 lines lose the bracketed part and keep their words.",
      }),
    ]);
    expect(seen.info).toBe("1 line left out, 2 cleaned. A line left out comes back with its “Include in the dub again” button.");
    expect(seen.project.segments.map((l) => [l.excluded ?? false, l.sourceText])).toEqual([[true, "♪ la la ♪"], [false, "I know."], [false, "Run!"]]);
  });

  test("a declined question changes nothing and says nothing", async () => {
    const project = dubProject({ segments: [line("sigh", 1, 2, { sourceText: "[sighs] I know." })] });
    const { seen, context } = operate(project);
    bridge.scriptDialog("ask", false);
    await cleanUpSoundDescriptions(context);
    expect(seen.project).toBe(project);
    expect(seen.info).toBeNull();
  });
});

describe("subtitle files", () => {
  test("a file with nothing new says so and asks nothing", async () => {
    const project = dubProject({ segments: [line("a", 1, 4, { sourceText: "Hello there." })] });
    const { seen, context } = operate(project, [cue(1, 1, 4, "Hello there.")]);
    bridge.scriptDialog("open", ["/subs/film.en.srt"]);
    await useSubtitleFileNames(context);
    expect(seen.info).toBe("film.en.srt has nothing to add: no line is a sign or a song in it, and its speaker names (“[GOKU] Hey!”, “GOKU: Hey!”) already match.");
    expect(questions()).toEqual([]);
    expect(seen.project).toBe(project);
  });

  test("a cancelled file choice reads nothing", async () => {
    const { seen, context } = operate(dubProject({ segments: [line("a", 1, 4)] }));
    bridge.scriptDialog("open", null);
    await importTranslationFile(context);
    expect(seen.reads).toBe(0);
  });

  test.each([
    ["empty translations are filled without a question", "", []],
    [
      "translated lines are replaced only after a question",
      "Alt",
      [
        expect.objectContaining({
          title: "Replace translations?",
          okLabel: "Import translation",
          text: "1 line has a translation that film.de.srt will change. Lines already spoken are marked out of date; approved ones are kept until you regenerate them.",
        }),
      ],
    ],
  ])("importing a translation: %s", async (_name, translatedText, asked) => {
    const project = dubProject({ segments: [line("a", 1, 4, { translatedText }), line("b", 10, 12)] });
    const { seen, context } = operate(project, [cue(1, 1, 4, "Hallo."), cue(2, 20, 22, "Niemand.")]);
    bridge.scriptDialog("open", ["/subs/film.de.srt"]);
    if (asked.length > 0) bridge.scriptDialog("ask", true);
    await importTranslationFile(context);
    expect(questions()).toEqual(asked);
    expect(seen.project.segments.map((l) => l.translatedText)).toEqual(["Hallo.", ""]);
    expect(seen.info).toBe("1 line translated from film.de.srt. 1 line has no subtitle at that time and keep their text; 1 subtitle matched no line.");
  });

  test("a file that cannot be read becomes the screen error", async () => {
    const { seen, context } = operate(dubProject({ segments: [line("a", 1, 4)] }));
    context.readCues = async () => {
      throw new Error("No subtitles in broken.srt.");
    };
    bridge.scriptDialog("open", ["/subs/broken.srt"]);
    await useSubtitleFileNames(context);
    expect(seen.error).toBe("No subtitles in broken.srt.");
  });
});

describe("detecting the speakers again", () => {
  test.each([
    ["without spoken lines only the fixed part", [line("a", 0, 1, { speakerId: "s1" })], ""],
    [
      "spoken lines the user did not assign are counted",
      [line("a", 0, 1, { speakerId: "s1", generation: take() }), line("b", 1, 2, { speakerId: "s1", generation: take(), speakerEdited: true })],
      " 1 line already spoken may be marked out of date if their voice changes; approved ones are kept until you regenerate them.",
    ],
  ])("%s", async (_name, segments, tail) => {
    const { context } = operate(dubProject({ segments, speakers: [speaker("s1")] }));
    bridge.scriptDialog("ask", false);
    await detectSpeakersAgain(context);
    expect(questions()[0]).toMatchObject({
      title: "Detect the speakers again?",
      okLabel: "Detect again",
      text:
        "Speakers are found afresh on the next dub, and voice samples are picked again. Lines you assigned to a speaker, and voice samples you chose, are kept; names given to the other speakers are not." +
        tail,
    });
  });
});

describe("a line as voice sample", () => {
  test.each([
    ["a 25 s line gives its first 10 s", [100, 125], [100, 110], []],
    ["a 2 s line carries the short-sample warning", [40, 42], [40, 42], [shortSampleWarning(2)]],
  ])("%s", async (_name, [start, end], [cutStart, cutEnd], warnings) => {
    const project = dubProject({ segments: [line("a", start, end, { speakerId: "speaker_003" })], speakers: [speaker("speaker_003")] });
    const { seen, context } = operate(project);
    const cuts: unknown[] = [];
    seen.host.override("cutClips", async (request) => {
      cuts.push(request);
      return request.clips.map((clip) => ({ id: clip.id, durationSec: cutEnd - cutStart }));
    });
    bridge.scriptDialog("ask", true);
    await useLineAsSample(context, "a");
    expect(questions()[0]).toMatchObject({ title: "Use this line as the voice sample?", text: "Speaker 3 will speak in the voice of this line." });
    const [reference] = seen.project.references;
    expect(cuts).toEqual([
      { projectDir: PROJECT_DIR, sourceWav: FILES.dialogueStem, clips: [{ id: reference.id, parts: [{ startSec: cutStart, endSec: cutEnd }], outPath: FILES.referenceClip("speaker_003", reference.id) }] },
    ]);
    expect(reference).toMatchObject({ speakerId: "speaker_003", source: "user", sourceStartSec: cutStart, sourceEndSec: cutEnd, warnings });
    expect(seen.project.speakers[0].referenceId).toBe(reference.id);
  });

  test("a failed cut leaves the project as it was and shows the failure", async () => {
    const project = dubProject({ segments: [line("a", 0, 5, { speakerId: "s1", generation: take() })], speakers: [speaker("s1", { characterName: "Anna" })] });
    const { seen, context } = operate(project);
    seen.host.override("cutClips", async () => {
      throw new Error("The dialogue could not be cut.");
    });
    bridge.scriptDialog("ask", true);
    await useLineAsSample(context, "a");
    expect(questions()[0].text).toBe(
      "Anna will speak in the voice of this line. 1 line already spoken will be marked out of date; approved ones are kept until you regenerate them.",
    );
    expect(seen.error).toBe("The dialogue could not be cut.");
    expect(seen.project).toBe(project);
  });
});

describe("a library voice", () => {
  const voice = (samples: LibraryVoice["samples"]): LibraryVoice => ({ id: "v1", name: "Narrator", notes: "", origin: "own", speakingSample: "h1", samples, createdAt: 1, updatedAt: 1 });
  const withSample = voice([{ hash: "h1", durationSec: 4, label: "", addedAt: 1, path: "/lib/h1.wav" }]);

  test.each([
    ["names an unnamed speaker", undefined, "Narrator"],
    ["keeps a name the user gave", "Boss", "Boss"],
  ])("%s", async (_name, characterName, expected) => {
    const project = dubProject({ speakers: [speaker("speaker_003", { referenceId: "old", characterName })], references: [sample("old", "speaker_003", "auto")] });
    const { seen, context } = operate(project);
    bridge.answer("voice_library_copy_sample", null);
    await useLibraryVoice(context, "speaker_003", withSample);
    const [copy] = bridge.callsOf("voice_library_copy_sample");
    const [reference] = seen.project.references;
    expect(copy).toEqual({ voice_id: "v1", hash: "h1", destination: FILES.referenceClip("speaker_003", reference.id) });
    expect(reference).toMatchObject({ filePath: copy.destination, library: { voiceId: "v1", sampleHash: "h1", name: "Narrator" } });
    expect(seen.project.speakers[0]).toMatchObject({ referenceId: reference.id, characterName: expected });
  });

  test.each([
    ["a voice without samples", voice([]), "Narrator has no voice sample in the library."],
    ["a copy the back end refuses", withSample, "The sample file is missing."],
  ])("%s fails to the caller and changes nothing", async (_name, chosen, message) => {
    const project = dubProject({ speakers: [speaker("s1")] });
    const { seen, context } = operate(project);
    bridge.fail("voice_library_copy_sample", "The sample file is missing.");
    await expect(useLibraryVoice(context, "s1", chosen)).rejects.toThrow(message);
    expect(seen.project).toBe(project);
  });
});
