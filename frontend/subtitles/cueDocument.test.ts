import { describe, expect, test } from "vitest";
import { convertSubtitleText, readCueDocument, writeCueDocument, type Cue, type CueDocument } from "./cueDocument";
import { ASS_LINES } from "./testFixtures";

const SRT = [
  "1",
  "00:00:01,000 --> 00:00:02,000",
  "First",
  "",
  "2",
  "00:00:03,000 --> 00:00:04,500",
  "Second, with",
  "two lines",
  "",
  "",
  "3  ",
  "00:00:05,5 --> 00:00:06,000",
  "Third",
  "",
].join("\n");

const VTT = [
  "WEBVTT - Captions",
  "",
  "NOTE written by hand",
  "with two lines",
  "",
  "intro",
  "00:01.000 --> 00:02.500 align:start line:10%",
  "Hello",
  "",
  "00:00:03.000 --> 00:00:04.000",
  "<i>World</i>",
  "",
].join("\r\n");

const shifted = (document: CueDocument, number: number, seconds: number): Cue[] =>
  document.cues.map((cue) => (cue.number === number ? { ...cue, startTime: cue.startTime + seconds, endTime: cue.endTime + seconds } : cue));

describe("reading cue documents", () => {
  test("SRT: every timing line is a cue with its text up to the blank line", () => {
    const document = readCueDocument(SRT, "/subs/a.srt")!;
    expect(document.format).toBe("srt");
    expect(document.cues).toEqual([
      { number: 1, startTime: 1, endTime: 2, text: "First", settings: "", restylable: true },
      { number: 2, startTime: 3, endTime: 4.5, text: "Second, with\ntwo lines", settings: "", restylable: true },
      { number: 3, startTime: 5.5, endTime: 6, text: "Third", settings: "", restylable: true },
    ]);
  });

  test("WebVTT: minutes-and-seconds times, settings, a NOTE that is no cue", () => {
    const document = readCueDocument(VTT, "/subs/a.vtt")!;
    expect(document.format).toBe("vtt");
    expect(document.cues.map(({ startTime, endTime, text, settings }) => ({ startTime, endTime, text, settings }))).toEqual([
      { startTime: 1, endTime: 2.5, text: "Hello", settings: "align:start line:10%" },
      { startTime: 3, endTime: 4, text: "<i>World</i>", settings: "" },
    ]);
  });

  test.each([
    { text: "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,Hi", path: "a.txt", format: "ass" },
    { text: "1\n00:00:01,000 --> 00:00:02,000\nHi", path: "a.vtt", format: "vtt" },
    { text: "  \nWEBVTT\n\n00:01.000 --> 00:02.000\nHi", path: "a.txt", format: "vtt" },
    { text: "00:01.000 --> 00:02.000\nHi", path: "a.txt", format: "srt" },
  ])("$path holding its text reads as $format", ({ text, path, format }) => {
    expect(readCueDocument(text, path)?.format).toBe(format);
  });

  test("ASS: every event is a cue with its raw text; drawings, karaoke and positioned signs are not restylable", () => {
    const document = readCueDocument(ASS_LINES.join("\r\n"), "/subs/a.ass")!;
    expect(document.cues.map(({ number, text, restylable }) => ({ number, text, restylable }))).toEqual([
      { number: 1, text: "{\\i1}Hello{\\i0} there", restylable: true },
      { number: 2, text: "{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}", restylable: false },
      { number: 3, text: "{\\k20}Ka{\\k30}ra{\\k25}o{\\k40}ke", restylable: false },
      { number: 4, text: "{\\an8\\pos(320,50)}{\\fad(200,200)}\\N", restylable: false },
      { number: 5, text: "Second, with a comma\\Nand a break", restylable: true },
      { number: 6, text: "Party time \u{1F389}", restylable: true },
    ]);
  });

  test("a text without cues is no document", () => {
    expect(readCueDocument("just text\n", "/subs/a.srt")).toBeNull();
  });
});

describe("writing cue documents", () => {
  test("nothing changed: the SRT comes back byte for byte", () => {
    const document = readCueDocument(SRT, "a.srt")!;
    expect(writeCueDocument(document, document.cues)).toBe(SRT);
  });

  test("shifting one SRT cue changes its timing line only", () => {
    const document = readCueDocument(SRT, "a.srt")!;
    expect(writeCueDocument(document, shifted(document, 2, 1.25))).toBe(SRT.replace("00:00:03,000 --> 00:00:04,500", "00:00:04,250 --> 00:00:05,750"));
  });

  test("shifting one cue of a CRLF WebVTT keeps its settings and every other byte", () => {
    const document = readCueDocument(VTT, "a.vtt")!;
    expect(writeCueDocument(document, shifted(document, 1, 2))).toBe(
      VTT.replace("00:01.000 --> 00:02.500 align:start line:10%", "00:00:03.000 --> 00:00:04.500 align:start line:10%"),
    );
  });

  test("a new text replaces the cue's text lines; an empty text leaves none", () => {
    const document = readCueDocument(SRT, "a.srt")!;
    const cues = document.cues.map((cue) => (cue.number === 2 ? { ...cue, text: "<font color=\"#ff0000\">Red</font>" } : cue.number === 3 ? { ...cue, text: "" } : cue));
    expect(writeCueDocument(document, cues)).toBe(
      SRT.replace("Second, with\ntwo lines", '<font color="#ff0000">Red</font>').replace("00:00:05,5 --> 00:00:06,000\nThird", "00:00:05,500 --> 00:00:06,000"),
    );
  });

  test("ASS: only the changed event lines change", () => {
    const source = ASS_LINES.join("\r\n");
    const document = readCueDocument(source, "a.ass")!;
    const cues = shifted(document, 5, -1).map((cue) => (cue.number === 1 ? { ...cue, text: "{\\an8}{\\i1}Hello{\\i0} there" } : cue));
    expect(writeCueDocument(document, cues)).toBe(
      source
        .replace("Dialogue: 1,0:00:05.00,0:00:06.00,Alt", "Dialogue: 1,0:00:04.00,0:00:05.00,Alt")
        .replace(",,{\\i1}Hello{\\i0} there", ",,{\\an8}{\\i1}Hello{\\i0} there"),
    );
  });
});

describe("convertSubtitleText", () => {
  test("SRT to WebVTT without layout settings, with the number of cues", () => {
    const { content, count } = convertSubtitleText(SRT, "/subs/a.srt", "vtt");
    expect(count).toBe(3);
    expect(content).toBe(
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nFirst\n\n2\n00:00:03.000 --> 00:00:04.500\nSecond, with\ntwo lines\n\n3\n00:00:05.500 --> 00:00:06.000\nThird\n",
    );
  });

  test("ASS to SRT turns override codes into tags and drops the others", () => {
    const { content } = convertSubtitleText(ASS_LINES.join("\r\n"), "/subs/a.ass", "srt");
    expect(content.split("\n\n")[0]).toBe("1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> there");
    expect(content).toContain("\n5\n00:00:05,000 --> 00:00:06,000\nSecond, with a comma\nand a break\n");
  });

  test("no cues: the sentence names the file shown to the user", () => {
    expect(() => convertSubtitleText("nothing here", "/tmp/work/x.srt", "srt")).toThrow("No subtitles found in x.srt.");
    expect(() => convertSubtitleText("nothing here", "/tmp/work/1234.srt", "srt", "/home/me/Film.srt")).toThrow("No subtitles found in Film.srt.");
  });
});
