import { describe, expect, it } from "vitest";
import {
  WHISPER_SOURCE,
  captionTrackLabel,
  detectWhisperFailure,
  formatTimestamp,
  groupIntoParagraphs,
  pickDefaultCaptionTrack,
  transcriptCopyText,
  transcriptFileStem,
  transcriptPlainText,
  transcriptRows,
  transcriptSaveName,
  videoPageAt,
  whisperLanguageFor,
  type TranscriptEntry,
} from "./transcriptText";
import type { CaptionTrack, YoutubeVideo } from "./youtubeCommands";

const manual = (lang: string, name = ""): CaptionTrack => ({ lang, name, auto: false });
const automatic = (lang: string, name = ""): CaptionTrack => ({ lang, name, auto: true });

function video(change: Partial<YoutubeVideo> = {}): YoutubeVideo {
  return {
    id: "dQw4w9WgXcQ",
    title: "A talk",
    uploader: "Someone",
    duration: 120,
    thumbnail: "",
    webpageUrl: "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
    language: "",
    liveStatus: "",
    isMusic: false,
    tracks: [],
    ...change,
  };
}

let nextId = 0;
const entry = (startTime: number, endTime: number, text: string): TranscriptEntry => ({ id: `e${nextId++}`, startTime, endTime, text });
/** A text of exactly `length` characters, ending with `end`. */
const textOf = (length: number, end = "") => "w".repeat(length - end.length) + end;

describe("pickDefaultCaptionTrack", () => {
  it.each([
    { name: "no tracks", tracks: [], language: "de", pick: null },
    { name: "a manual track in the language before an automatic one listed first", tracks: [automatic("de"), manual("de")], language: "de", pick: manual("de") },
    { name: "any track in the language before a manual English one", tracks: [manual("en"), automatic("de-DE")], language: "de", pick: automatic("de-DE") },
    { name: "a manual English track before an automatic one", tracks: [automatic("en"), manual("fr"), manual("en-GB")], language: "de", pick: manual("en-GB") },
    { name: "saved de with only an automatic English track", tracks: [automatic("fr"), automatic("en")], language: "de", pick: automatic("en") },
    { name: "the first manual track without English or the language", tracks: [automatic("fr"), manual("es"), manual("it")], language: "de", pick: manual("es") },
    { name: "the first track when all are automatic", tracks: [automatic("fr"), automatic("es")], language: "de", pick: automatic("fr") },
    { name: "letter case does not count", tracks: [manual("en"), automatic("PT-br")], language: "pt", pick: automatic("PT-br") },
    { name: "a code is matched by its part before the dash only", tracks: [manual("en"), manual("dede")], language: "de", pick: manual("en") },
  ])("$name", ({ tracks, language, pick }) => {
    expect(pickDefaultCaptionTrack(tracks, language)).toEqual(pick);
  });
});

describe("captionTrackLabel", () => {
  it.each([
    { track: manual("en", "English (United States)"), label: "English (United States)" },
    { track: manual("en-US"), label: "English" },
    { track: manual("de"), label: "German" },
    { track: automatic("de-orig"), label: "German (auto-generated)" },
    { track: automatic("fr-CA", "Français"), label: "Français (auto-generated)" },
    { track: manual("xx-YY"), label: "XX" },
  ])("$track.lang named '$track.name' reads $label", ({ track, label }) => {
    expect(captionTrackLabel(track)).toBe(label);
  });
});

describe("whisperLanguageFor", () => {
  it.each([
    { name: "the chosen track", given: video({ tracks: [manual("en"), manual("pt-BR")] }), source: "pt-BR", language: "pt" },
    { name: "the chosen track in lower case", given: video({ tracks: [manual("EN-gb")] }), source: "EN-gb", language: "en" },
    { name: "a spoken-original track", given: video({ tracks: [manual("en"), automatic("de-orig"), automatic("en")] }), source: "", language: "de" },
    { name: "the single automatic track", given: video({ tracks: [manual("en"), automatic("fr")], language: "es" }), source: WHISPER_SOURCE, language: "fr" },
    { name: "the video's language with two automatic tracks", given: video({ tracks: [automatic("en"), automatic("fr")], language: "es-419" }), source: "", language: "es" },
    { name: "the saved setting when nothing else tells", given: video({ tracks: [automatic("en"), automatic("fr")] }), source: WHISPER_SOURCE, language: "nl" },
    { name: "the saved setting for a video without tracks", given: video(), source: "", language: "nl" },
  ])("$name", ({ given, source, language }) => {
    expect(whisperLanguageFor(given, source, "nl")).toBe(language);
  });
});

describe("groupIntoParagraphs", () => {
  const texts = (entries: TranscriptEntry[]) => groupIntoParagraphs(entries).map((p) => p.text);

  it.each([
    { name: "a pause of 2.5 s starts a paragraph", entries: [entry(0, 1, "Hello"), entry(3.5, 4, "world")], paragraphs: ["Hello", "world"] },
    { name: "a pause under 2.5 s does not", entries: [entry(0, 1, "Hello"), entry(3.4, 4, "world")], paragraphs: ["Hello world"] },
    {
      name: "a pause is measured from the last kept entry, not an empty one",
      entries: [entry(0, 1, "Hello"), entry(2, 3, "  \n "), entry(3.4, 4, "world")],
      paragraphs: ["Hello world"],
    },
    {
      name: "a sentence end with a closing quote at 120 characters",
      entries: [entry(0, 1, textOf(120, '."')), entry(1, 2, "Next")],
      paragraphs: [textOf(120, '."'), "Next"],
    },
    {
      name: "a sentence end under 120 characters does not",
      entries: [entry(0, 1, textOf(119, "!)")), entry(1, 2, "Next")],
      paragraphs: [`${textOf(119, "!)")} Next`],
    },
    {
      name: "an ellipsis with a right quotation mark ends a sentence",
      entries: [entry(0, 1, textOf(150, "…”")), entry(1, 2, "Next")],
      paragraphs: [textOf(150, "…”"), "Next"],
    },
    {
      name: "two closing marks do not end a sentence",
      entries: [entry(0, 1, textOf(150, '.")')), entry(1, 2, "Next")],
      paragraphs: [`${textOf(150, '.")')} Next`],
    },
    {
      name: "a text that would pass 360 characters opens a paragraph",
      entries: [entry(0, 1, textOf(300)), entry(1, 2, textOf(60))],
      paragraphs: [textOf(300), textOf(60)],
    },
    {
      name: "a text that reaches exactly 360 characters is appended",
      entries: [entry(0, 1, textOf(300)), entry(1, 2, textOf(59))],
      paragraphs: [`${textOf(300)} ${textOf(59)}`],
    },
    { name: "white space collapses and empty texts are skipped", entries: [entry(0, 1, "  a \n b "), entry(1, 2, ""), entry(2, 3, "c\td")], paragraphs: ["a b c d"] },
  ])("$name", ({ entries, paragraphs }) => {
    expect(texts(entries)).toEqual(paragraphs);
  });

  it("a paragraph keeps its first entry's id and start and its last entry's end", () => {
    const first = entry(1, 2, "One");
    const [paragraph] = groupIntoParagraphs([first, entry(2, 3, "two"), entry(3, 4.5, "three")]);
    expect(paragraph).toEqual({ id: first.id, startTime: 1, endTime: 4.5, text: "One two three" });
  });
});

describe("detectWhisperFailure", () => {
  const lines = (...texts: string[]) => texts.map((text, i) => entry(i, i + 1, text));
  const repeat = (count: number, distinct: number) => lines(...Array.from({ length: count }, (_, i) => `line ${i % distinct}`));

  it.each([
    { name: "no entries", entries: [], failure: "empty" },
    { name: "only blank texts", entries: lines("", "  \n"), failure: "empty" },
    { name: "five identical lines are too few to judge", entries: repeat(5, 1), failure: null },
    { name: "six identical lines", entries: repeat(6, 1), failure: "looped" },
    { name: "ten lines with two distinct texts", entries: repeat(10, 2), failure: "looped" },
    { name: "ten lines with three distinct texts", entries: repeat(10, 3), failure: null },
    { name: "twenty lines with four distinct texts (a fifth)", entries: repeat(20, 4), failure: "looped" },
    { name: "twenty lines with five distinct texts", entries: repeat(20, 5), failure: null },
    { name: "case and spacing do not make a text distinct", entries: lines("La la", "la  la", " LA LA ", "la la", "La La", "la la\n"), failure: "looped" },
  ])("$name", ({ entries, failure }) => {
    expect(detectWhisperFailure(entries)).toBe(failure);
  });
});

describe("formatTimestamp", () => {
  it.each([
    { seconds: 5, withHours: true, text: "0:00:05" },
    { seconds: 7325.9, withHours: true, text: "2:02:05" },
    { seconds: 125, withHours: false, text: "2:05" },
    { seconds: 3725, withHours: false, text: "2:05" },
    { seconds: 59.9, withHours: false, text: "0:59" },
    { seconds: -3, withHours: false, text: "0:00" },
    { seconds: -3, withHours: true, text: "0:00:00" },
    { seconds: Number.NaN, withHours: false, text: "0:00" },
  ])("$seconds s with hours $withHours is $text", ({ seconds, withHours, text }) => {
    expect(formatTimestamp(seconds, withHours)).toBe(text);
  });
});

describe("transcriptFileStem", () => {
  it.each([
    { title: 'Q&A: "Why?" <live> | part 1/2 \\ *', stem: "Q&A Why live part 12" },
    { title: "  Many \t spaces\nhere  ", stem: "Many spaces here" },
    { title: "x".repeat(100), stem: "x".repeat(80) },
    { title: `${"x".repeat(79)}😀y`, stem: `${"x".repeat(79)}😀` },
    { title: "", stem: "transcript" },
    { title: ' ?*: "" ', stem: "transcript" },
  ])("'$title' gives '$stem'", ({ title, stem }) => {
    expect(transcriptFileStem(title)).toBe(stem);
  });
});

describe("the save name", () => {
  it.each([
    { name: "Whisper in English", source: WHISPER_SOURCE, whisper: "en", file: "My talk.en.srt" },
    { name: "Whisper in the video's own language", source: WHISPER_SOURCE, whisper: "de", file: "My talk.de.srt" },
    { name: "a regional track", source: "pt-BR", whisper: "", file: "My talk.pt.srt" },
    { name: "a code keeps its letters", source: "EN-gb", whisper: "", file: "My talk.EN.srt" },
    { name: "no source", source: "", whisper: "", file: "My talk.srt" },
  ])("$name: $file", ({ source, whisper, file }) => {
    expect(transcriptSaveName("My: talk", source, whisper)).toBe(file);
  });
});

describe("the texts made of the rows", () => {
  const entries = [entry(5, 6, "Hello  there."), entry(7, 8, "How are\nyou?"), entry(3605, 3606, "Much later.")];

  it.each([
    { layout: "lines" as const, withHours: true, text: "[0:00:05] Hello there.\n[0:00:07] How are you?\n[1:00:05] Much later." },
    { layout: "lines" as const, withHours: false, text: "[0:05] Hello there.\n[0:07] How are you?\n[0:05] Much later." },
    { layout: "paragraphs" as const, withHours: true, text: "[0:00:05] Hello there. How are you?\n\n[1:00:05] Much later." },
    { layout: "text" as const, withHours: true, text: "Hello there. How are you?\n\nMuch later." },
  ])("copy in $layout (hours $withHours)", ({ layout, withHours, text }) => {
    expect(transcriptCopyText(transcriptRows(entries, layout), layout, withHours)).toBe(text);
  });

  it.each([
    { layout: "lines" as const, text: "Hello there.\nHow are you?\nMuch later." },
    { layout: "paragraphs" as const, text: "Hello there. How are you?\n\nMuch later." },
  ])("the plain text in $layout", ({ layout, text }) => {
    expect(transcriptPlainText(transcriptRows(entries, layout), layout)).toBe(text);
  });

  it("a timestamp opens the watch page at its whole second", () => {
    expect(videoPageAt(video(), 65.7)).toBe("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=65s");
  });
});
