import { describe, expect, test } from "vitest";
import { countCues } from "./cueCount";

describe("countCues", () => {
  test.each([
    { name: "SRT with a short fraction and a dot", text: "1\n00:01.5 --> 00:03,25\nHello", cues: 1, seconds: 1.75 },
    { name: "SRT with hours", text: "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n01:00:00,000 --> 01:00:04,500\nB\n", cues: 2, seconds: 3603.5 },
    { name: "one-digit hours", text: "1:02:03.004 --> 1:02:05.000", cues: 1, seconds: 1.996 },
    { name: "WebVTT with cue settings", text: "WEBVTT\n\n00:00:02.000 --> 00:00:05.000 align:start position:10%\nHi\n", cues: 1, seconds: 3 },
    { name: "CRLF line ends", text: "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n", cues: 1, seconds: 1 },
    { name: "ASS dialogue", text: "[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:01.50,0:00:04.00,Default,,0,0,0,,Hi", cues: 1, seconds: 2.5 },
    { name: "SSA marked dialogue", text: "Dialogue: Marked=0,0:00:01.5,0:00:02.25,Default,,0000,0000,0000,,Hi", cues: 1, seconds: 0.75 },
    { name: "cues out of order span from the earliest start to the latest end", text: "00:00:10,000 --> 00:00:12,000\n00:00:01,000 --> 00:00:03,000", cues: 2, seconds: 11 },
    { name: "an end before the start gives no negative span", text: "00:00:10,000 --> 00:00:02,000", cues: 1, seconds: 0 },
    { name: "text that only mentions an arrow", text: "Then --> now\nComment: 0,0:00:01.00,0:00:02.00,Default,,Hi", cues: 0, seconds: 0 },
    { name: "four fraction digits are not a timing", text: "00:00:01,0000 --> 00:00:02,0000", cues: 0, seconds: 0 },
    { name: "an empty text", text: "", cues: 0, seconds: 0 },
  ])("$name", ({ text, cues, seconds }) => {
    const result = countCues(text);
    expect(result.cues).toBe(cues);
    expect(result.seconds).toBeCloseTo(seconds, 6);
  });
});
