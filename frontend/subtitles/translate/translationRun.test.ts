// Translating the screen's files against the loopback chat endpoint and the MockBridge's files.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { MockBridge } from "../../shell/bridge/mockBridge";
import { DEEPSEEK_KEY_NAME } from "../ai/provider";
import { useLoopbackChat, numberedTexts, systemMessage, translationsReply, userMessage, type ScriptedAnswer } from "../ai/testing/loopbackChat";
import { addTranslationFile, checkAll, resetTranslationList, translationList, updateCheckedFiles, updateFile } from "./translationFiles";
import { failingRequests, installQuickChatClient } from "../ai/testing/failingRequests";
import { statusParts } from "./translateScreenModel";
import { bulkGapsText, cancelTranslation, gapsText, translateCheckedFiles, translateCurrentFile } from "./translationRun";
import { resetTranslationSettings, setTranslationSettings } from "./translationSettings";

const DIR = "/home/tester/films";
const KEY = "sk-translate-test-0123456789";
const server = useLoopbackChat();
let bridge: MockBridge;

beforeEach(() => {
  bridge = server.installBridge();
  bridge.fs.mkdir(DIR, true);
  bridge.credentialStore.set(DEEPSEEK_KEY_NAME, KEY);
  resetTranslationList();
  resetTranslationSettings();
  setTranslationSettings({ delayBetweenBatches: 0 });
  for (const level of ["error", "warn", "info", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
let restoreClient: (() => void) | null = null;

afterEach(() => {
  restoreClient?.();
  restoreClient = null;
  server.reset();
  resetTranslationList();
  bridge.uninstall();
  delete window.__quilloraEndpointsBase;
  vi.restoreAllMocks();
});

const echo: ScriptedAnswer = (request) => translationsReply(numberedTexts(request).map((text) => `T:${text}`));
const srtTime = (s: number) => `00:${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")},000`;
const srt = (texts: string[]) => texts.map((text, i) => `${i + 1}\n${srtTime(i * 2)} --> ${srtTime(i * 2 + 1)}\n${text}\n`).join("\n");
const messages = () => bridge.dialogsShown.filter((d) => d.kind === "message").map((d) => ({ title: d.args.title, text: d.args.text }));

async function addWithTarget(path: string, contents: string, target = "de") {
  bridge.fs.seed(path, contents);
  await addTranslationFile(path);
  const id = translationList.getSnapshot().files.find((file) => file.path === path)!.id;
  updateFile(id, { targetLanguage: target });
  return id;
}

describe("an ASS file with typesetting", () => {
  const assTime = (s: number) => `0:00:${String(s).padStart(2, "0")}.00`;
  function assFile(): { text: string; special: string[] } {
    const special: string[] = [];
    const events: string[] = [];
    for (let i = 0; i < 40; i++) {
      const times = `${assTime(i)},${assTime(i + 1)}`;
      let line = `Dialogue: 0,${times},Default,,0,0,0,,{\\an8}Spoken line ${i}`;
      if (i % 4 === 1 && special.length < 4) line = `Dialogue: 0,${times},Default,,0,0,0,,{\\k20}Ka{\\k30}ra{\\k25}oke ${i}`;
      else if (i % 4 === 2 && special.length < 7) line = `Dialogue: 0,${times},Sign,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}`;
      else if (i % 4 === 3 && special.length < 10) line = `Dialogue: 0,${times},Sign,,0,0,0,fx,Shop sign ${i}`;
      if (!line.includes("Spoken")) special.push(line);
      events.push(line);
    }
    const text = [
      "[Script Info]",
      "ScriptType: v4.00+",
      "",
      "[V4+ Styles]",
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
      "",
      "[Events]",
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
      "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,a note",
      ...events,
      "",
    ].join("\r\n");
    return { text, special };
  }

  test("40 events with 10 karaoke, drawing or effect lines send 30 rows; the saved file keeps those 10 and every other line", async () => {
    const { text, special } = assFile();
    expect(special).toHaveLength(10);
    await addWithTarget(`${DIR}/show.en.ass`, text);
    server.otherwise(echo);
    await translateCurrentFile();

    const sent = server.log.flatMap(numberedTexts);
    expect(sent).toHaveLength(30);
    expect(sent.every((line) => line.startsWith("Spoken line"))).toBe(true);

    const saved = bridge.fs.text(`${DIR}/show.de.ass`)!.split("\r\n");
    const source = text.split("\r\n");
    expect(saved).toHaveLength(source.length);
    source.forEach((line, i) => {
      if (line.includes("Spoken line")) expect(saved[i]).toBe(line.replace(/Spoken line (\d+)/, "T:Spoken line $1"));
      else expect(saved[i]).toBe(line);
    });
    expect(messages()).toEqual([]);
  });
});

describe("runs over several files", () => {
  test("a 401 on the second of three files saves the first, names the second and never starts the third", async () => {
    await addWithTarget(`${DIR}/a.en.srt`, srt(["A one", "A two"]));
    await addWithTarget(`${DIR}/b.en.srt`, srt(["B one", "B two"]));
    await addWithTarget(`${DIR}/c.en.srt`, srt(["C one", "C two"]));
    checkAll();
    server.otherwise((request) => (userMessage(request).includes("B one") ? { status: 401, body: { error: { message: "Authentication Fails" } } } : echo(request)));
    await translateCheckedFiles();

    expect(bridge.fs.text(`${DIR}/a.de.srt`)).toContain("T:A two");
    expect(bridge.fs.exists(`${DIR}/b.de.srt`)).toBe(false);
    expect(bridge.fs.exists(`${DIR}/c.de.srt`)).toBe(false);
    expect(server.log.some((request) => userMessage(request).includes("C one"))).toBe(false);
    const [stopped] = messages();
    expect(stopped.title).toBe("Translation stopped");
    expect(stopped.text).toMatch(/^b\.en\.srt: .+\n\nFiles translated before this one are saved\.$/);
    expect(messages()).toHaveLength(1);
  });

  test("files without a target are left alone after a warning", async () => {
    await addWithTarget(`${DIR}/a.en.srt`, srt(["A one"]));
    await addWithTarget(`${DIR}/b.en.srt`, srt(["B one"]), "");
    checkAll();
    server.otherwise(echo);
    await translateCheckedFiles();
    expect(messages()[0]).toEqual({ title: "Some files will be skipped", text: "1 of 2 checked files have a target language set. The rest will be left alone." });
    expect(bridge.fs.exists(`${DIR}/a.de.srt`)).toBe(true);
    expect(server.log.flatMap(numberedTexts)).toEqual(["A one"]);
  });
});

describe("outcomes of one file", () => {
  test("blank rows give Translated with gaps with the count, the numbers and the reason, and the file keeps their timing", async () => {
    await addWithTarget(`${DIR}/film.en.srt`, srt(["One", "Two", "Three", "Four"]));
    server.otherwise((request) => translationsReply(numberedTexts(request).map((text) => (text === "Two" || text === "Four" ? "" : `T:${text}`))));
    await translateCurrentFile();
    expect(messages()).toEqual([
      {
        title: "Translated with gaps",
        text:
          "2 subtitles could not be translated and were left blank so the timing still lines up: numbers 2 and 4. " +
          "Reason: The model kept returning a different number of lines than it was asked for. Run Translate again to fill them in.",
      },
    ]);
    const saved = bridge.fs.text(`${DIR}/film.de.srt`)!;
    expect(saved).toContain("T:One");
    expect(saved.match(/-->/g)).toHaveLength(4);
  });

  test("a file marked Whisper-generated uses the speech-recognition prompt, with its context note", async () => {
    const id = await addWithTarget(`${DIR}/talk.en.srt`, srt(["hello wrld"]));
    updateFile(id, { isWhisperGenerated: true, contextNote: "  A cooking show  " });
    server.otherwise(echo);
    await translateCurrentFile();
    expect(systemMessage(server.log[0])).toContain("raw ASR (speech-to-text) output");
    expect(systemMessage(server.log[0]) + userMessage(server.log[0])).toContain("A cooking show");
  });

  test("a plain file does not use the speech-recognition prompt", async () => {
    await addWithTarget(`${DIR}/talk.en.srt`, srt(["hello"]));
    server.otherwise(echo);
    await translateCurrentFile();
    expect(systemMessage(server.log[0])).not.toContain("raw ASR");
  });

  test("a 401 after the first batch saves the finished rows on a new name and says so", async () => {
    bridge.fs.seed(`${DIR}/film.de.srt`, "human");
    const id = await addWithTarget(`${DIR}/film.en.srt`, srt(Array.from({ length: 20 }, (_, i) => `Line ${i}`)));
    updateCheckedFiles({});
    setTranslationSettings({ parallelBatches: 1 });
    server.script(echo, { status: 401, body: { error: { message: "Authentication Fails" } } });
    await translateCurrentFile(id);
    expect(messages()).toEqual([
      {
        title: "Translation failed",
        text:
          "Authentication Fails. Saved the 10 subtitles translated before it stopped in film.de.translated.srt; the rest are blank. " +
          "Check the DeepSeek key in Settings → AI Providers.\n\nfilm.de.srt already exists and was kept; the translation is in film.de.translated.srt.",
      },
    ]);
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe("human");
    expect(bridge.fs.text(`${DIR}/film.de.translated.srt`)).toContain("T:Line 9");
  });

  test.each([
    { name: "no target", target: "", title: "No target language" },
    { name: "no key", target: "de", title: "AI provider not configured", noKey: true },
  ])("refused: $name", async ({ target, title, noKey }) => {
    await addWithTarget(`${DIR}/film.en.srt`, srt(["One"]), target);
    if (noKey) bridge.credentialStore.clear();
    await translateCurrentFile();
    expect(messages().map((m) => m.title)).toEqual([title]);
    expect(server.log).toHaveLength(0);
  });

  test.each(failingRequests(KEY))("the gaps notice names the subtitles and the reason for $name", async ({ answer: failing, reason }) => {
    restoreClient = installQuickChatClient();
    await addWithTarget(`${DIR}/film.en.srt`, srt(Array.from({ length: 25 }, (_, i) => `Line ${i}`)));
    server.otherwise((request) => (numberedTexts(request).includes("Line 10") ? failing : echo(request)));
    await translateCurrentFile();
    expect(messages()).toEqual([
      {
        title: "Translated with gaps",
        text: `10 subtitles could not be translated and were left blank so the timing still lines up: numbers 11–20. ${reason} Run Translate again to fill them in.`,
      },
    ]);
    const saved = bridge.fs.text(`${DIR}/film.de.srt`)!;
    expect(saved).toContain("T:Line 9\n");
    expect(saved).toContain("T:Line 20\n");
    expect(saved).not.toContain("T:Line 10\n");
  });
});

describe("stopping and running again", () => {
  const lines = Array.from({ length: 200 }, (_, i) => `Line ${i}`);
  /** Each cue's text (one line or none) in order. */
  const textsOf = (srtText: string) => [...srtText.matchAll(/^\d+\r?\n[\d:,]+ --> [\d:,]+\r?\n(.*)$/gm)].map((match) => match[1]);

  test("a cancel after 50 of 200 writes those 50 and the rest blank under a new name and says so; a later run replaces no file", async () => {
    const id = await addWithTarget(`${DIR}/talk.en.srt`, srt(lines), "nl");
    setTranslationSettings({ parallelBatches: 1 });
    server.otherwise(echo);
    await translateCurrentFile(id);
    const complete = bridge.fs.text(`${DIR}/talk.nl.srt`)!;
    expect(textsOf(complete).filter((text) => text.startsWith("T:"))).toHaveLength(200);
    expect(messages()).toEqual([]);

    server.reset();
    server.otherwise((request) => (numberedTexts(request).includes("Line 50") ? { stall: true } : echo(request)));
    const running = translateCurrentFile(id);
    await server.whenRequests(6);
    expect(cancelTranslation()).toBe(true);
    await running;
    const stopped = textsOf(bridge.fs.text(`${DIR}/talk.nl.translated.srt`)!);
    expect(stopped.slice(0, 50)).toEqual(lines.slice(0, 50).map((line) => `T:${line}`));
    expect(stopped.slice(50).every((text) => text === "")).toBe(true);
    expect(stopped).toHaveLength(200);
    expect(bridge.fs.text(`${DIR}/talk.nl.srt`)).toBe(complete);
    expect(messages()).toEqual([
      {
        title: "Translation cancelled",
        text:
          "Saved the 50 subtitles translated before you cancelled in talk.nl.translated.srt; the rest are blank.\n\n" +
          "talk.nl.srt already exists and was kept; the translation is in talk.nl.translated.srt.",
      },
    ]);
    expect(statusParts(translationList.getSnapshot(), true)).toContain("Translated: 50 / 200");

    server.reset();
    server.otherwise(echo);
    await translateCurrentFile(id);
    expect(bridge.fs.text(`${DIR}/talk.nl.srt`)).toBe(complete);
    expect(textsOf(bridge.fs.text(`${DIR}/talk.nl.translated.srt`)!).slice(0, 51)).toEqual(stopped.slice(0, 51));
    expect(textsOf(bridge.fs.text(`${DIR}/talk.nl.translated (2).srt`)!).filter((text) => text.startsWith("T:"))).toHaveLength(200);
    expect(messages().at(-1)).toEqual({ title: "Saved under a new name", text: "talk.nl.srt already exists and was kept; the translation is in talk.nl.translated (2).srt." });
  });

  test("a cancel before any batch finished writes nothing and says nothing", async () => {
    const id = await addWithTarget(`${DIR}/talk.en.srt`, srt(lines.slice(0, 30)), "nl");
    server.otherwise({ stall: true });
    const running = translateCurrentFile(id);
    await server.whenRequests(3);
    cancelTranslation();
    await running;
    expect(bridge.fs.exists(`${DIR}/talk.nl.srt`)).toBe(false);
    expect(messages()).toEqual([]);
  });

  test("a cancel in the second of three files keeps its finished part and names it; the third never starts", async () => {
    await addWithTarget(`${DIR}/a.en.srt`, srt(["A one", "A two"]));
    await addWithTarget(`${DIR}/b.en.srt`, srt(lines.slice(0, 30).map((line) => `B ${line}`)));
    await addWithTarget(`${DIR}/c.en.srt`, srt(["C one"]));
    checkAll();
    setTranslationSettings({ parallelBatches: 1 });
    server.otherwise((request) => (numberedTexts(request).includes("B Line 10") ? { stall: true } : echo(request)));
    const running = translateCheckedFiles();
    await server.whenRequests(3);
    cancelTranslation();
    await running;
    expect(messages()).toEqual([
      { title: "Translation cancelled", text: "Saved the 10 subtitles of b.en.srt translated before you cancelled in b.de.srt; the rest are blank. Files translated before this one are saved." },
    ]);
    expect(bridge.fs.text(`${DIR}/a.de.srt`)).toContain("T:A two");
    expect(bridge.fs.text(`${DIR}/b.de.srt`)).toContain("T:B Line 9\n");
    expect(bridge.fs.exists(`${DIR}/c.de.srt`)).toBe(false);
  });
});

describe("the gaps notices", () => {
  test.each([
    {
      gaps: { numbers: [7], reasons: ["Bad batch"] },
      text: "1 subtitle could not be translated and was left blank so the timing still lines up: number 7. Reason: Bad batch. Run Translate again to fill it in.",
    },
    {
      gaps: { numbers: [3, 4, 5, 9], reasons: [] },
      text: "4 subtitles could not be translated and were left blank so the timing still lines up: numbers 3–5 and 9. Run Translate again to fill them in.",
    },
  ])("one file: $text", ({ gaps, text }) => {
    expect(gapsText(gaps)).toBe(text);
  });

  test("several files: the total, each file's numbers, the last reason", () => {
    const text = bulkGapsText([
      { fileName: "a.en.srt", gaps: { numbers: [2], reasons: ["Bad batch"] } },
      { fileName: "b.en.srt", gaps: { numbers: [], reasons: [] } },
      { fileName: "c.en.srt", gaps: { numbers: [11, 12, 13], reasons: ["DeepSeek did not answer within 120 seconds."] } },
    ]);
    expect(text).toBe(
      "4 subtitles across the batch could not be translated and were left blank so the timing still lines up.\n" +
        "a.en.srt: number 2.\nc.en.srt: numbers 11–13.\n" +
        "Last reason: DeepSeek did not answer within 120 seconds. Run Translate again to fill them in.",
    );
  });
});
