import { describe, expect, test } from "vitest";
import { formatAssTime, formatSrtTime, formatVttTime, parseSignedOffset, parseTypedTime } from "./subtitleTimes";
import { readSrtTime, readVttTime } from "./subtitleParser";
import { readAssTime } from "./assDocument";

describe("time writers", () => {
  test.each([
    { seconds: 3723.456, srt: "01:02:03,456", vtt: "01:02:03.456", ass: "1:02:03.46" },
    { seconds: -2, srt: "00:00:00,000", vtt: "00:00:00.000", ass: "0:00:00.00" },
    { seconds: 0.0005, srt: "00:00:00,001", vtt: "00:00:00.001", ass: "0:00:00.00" },
    { seconds: 59.9999, srt: "00:01:00,000", vtt: "00:01:00.000", ass: "0:01:00.00" },
    { seconds: 360001.5, srt: "100:00:01,500", vtt: "100:00:01.500", ass: "100:00:01.50" },
  ])("$seconds s", ({ seconds, srt, vtt, ass }) => {
    expect(formatSrtTime(seconds)).toBe(srt);
    expect(formatVttTime(seconds)).toBe(vtt);
    expect(formatAssTime(seconds)).toBe(ass);
  });

  test.each([0, 1.5, 61.25, 3723.456, 360001.5])("%s s reads back as written", (seconds) => {
    expect(readSrtTime(formatSrtTime(seconds))).toBe(seconds);
    expect(readVttTime(formatVttTime(seconds))).toBe(seconds);
    expect(readAssTime(formatAssTime(seconds))).toBeCloseTo(seconds, 2);
  });
});

describe("typed times", () => {
  test.each([
    { text: "1:30", seconds: 90 },
    { text: "90", seconds: 90 },
    { text: "1:75", seconds: null },
    { text: "0:01:02,5", seconds: 62.5 },
    { text: " 1:02:03.250 ", seconds: 3723.25 },
    { text: "1:60:00", seconds: null },
    { text: "0:00:60", seconds: null },
    { text: "75:00", seconds: 4500 },
    { text: "1:2:3:4", seconds: null },
    { text: "1:3x", seconds: null },
    { text: "1.2345", seconds: null },
    { text: "", seconds: null },
    { text: "-5", seconds: null },
  ])("parseTypedTime($text) = $seconds", ({ text, seconds }) => {
    expect(parseTypedTime(text)).toBe(seconds);
  });

  test.each([
    { text: "- 0:00:02,500", seconds: -2.5 },
    { text: "+1.5", seconds: 1.5 },
    { text: " 3 ", seconds: 3 },
    { text: "-0", seconds: 0 },
    { text: "--1", seconds: null },
    { text: "-1:99", seconds: null },
  ])("parseSignedOffset($text) = $seconds", ({ text, seconds }) => {
    expect(parseSignedOffset(text)).toBe(seconds);
  });
});
