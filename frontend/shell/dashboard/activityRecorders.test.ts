import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../bridge/mockBridge";
import { activityLog } from "./activityLog";
import {
  recordConversion,
  recordDub,
  recordEmbedding,
  recordExtraction,
  recordLiveTranscription,
  recordTranscription,
  recordTranslationBatch,
  recordYoutubeTranscript,
} from "./activityRecorders";

const FILE = "/home/tester/.local/share/nl.ferrow.QuilloraApp/activity_log.json";
const SECRET_LINE = "Meet me at the harbour at midnight";
const SRT = `1\n00:00:01,000 --> 00:00:04,000\n${SECRET_LINE}\n\n2\n00:00:05,000 --> 00:00:09,500\nBring the papers\n`;
const VTT = `WEBVTT\n\n00:00:02.000 --> 00:00:03.000\n${SECRET_LINE}\n`;

describe("recording one job of every kind", () => {
  let host: MockBridge;

  beforeEach(() => {
    host = new MockBridge().install();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => host.uninstall());

  test("the log gets counts, languages and models, and no path or subtitle text", async () => {
    host.fs.seed("/home/tester/Videos/Holiday Secret/holiday.en.srt", SRT);
    host.fs.seed("/home/tester/Videos/Holiday Secret/holiday.track2.vtt", VTT);

    await recordTranscription("/home/tester/Videos/Holiday Secret/holiday.en.srt", "en", "large-v3");
    recordLiveTranscription(3, 42.5, "nl", "base");
    recordLiveTranscription(0, 12, "nl", "base");
    await recordExtraction("/home/tester/Videos/Holiday Secret/holiday.track2.vtt");
    await recordExtraction("/home/tester/Videos/Holiday Secret/holiday.track3.sup");
    await recordExtraction("/home/tester/Videos/Holiday Secret/missing.srt");
    recordEmbedding();
    recordConversion(12);
    recordConversion(undefined);
    recordYoutubeTranscript(VTT, "de");
    recordTranslationBatch(25, "auto", "fr");
    recordTranslationBatch(10, "nl", "es");
    recordTranslationBatch(0, "nl", "es");
    recordDub(8, 31.25, "en", "es", "chatterbox");
    await activityLog.flush();

    const text = host.fs.readText(FILE);
    for (const leak of ["/home", "Holiday", "holiday", ".srt", ".vtt", ".sup", "harbour", "papers"]) expect(text).not.toContain(leak);

    const events = JSON.parse(text).events.map(({ at, ...rest }: { at: number }) => {
      expect(Number.isFinite(at)).toBe(true);
      return rest;
    });
    expect(events).toEqual([
      { kind: "transcribe", cues: 2, seconds: 8.5, language: "en", model: "large-v3" },
      { kind: "transcribe", cues: 3, seconds: 42.5, language: "nl", model: "base" },
      { kind: "extract", cues: 1, seconds: 1 },
      { kind: "extract", cues: 0 },
      { kind: "extract", cues: 0 },
      { kind: "embed", cues: 0 },
      { kind: "convert", cues: 12 },
      { kind: "convert", cues: 0 },
      { kind: "youtube", cues: 1, seconds: 1, language: "de" },
      { kind: "translate", cues: 25, target: "fr" },
      { kind: "translate", cues: 10, target: "es", language: "nl" },
      { kind: "dub", cues: 8, seconds: 31.25, language: "en", target: "es", model: "chatterbox" },
    ]);
  });
});
