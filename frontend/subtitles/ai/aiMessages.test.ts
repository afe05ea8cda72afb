import { describe, expect, test } from "vitest";
import { asSentence, gapsOf, numberList, providerStopText, retryLine } from "./aiMessages";

describe("the sentences of a run", () => {
  test.each([
    { numbers: [7], text: "7" },
    { numbers: [3, 4], text: "3 and 4" },
    { numbers: [15, 3, 9, 8, 7, 10, 11, 12, 7], text: "3, 7–12 and 15" },
    { numbers: [1, 2, 3, 5, 6, 7], text: "1–3 and 5–7" },
  ])("numbers $numbers read as $text", ({ numbers, text }) => {
    expect(numberList(numbers)).toBe(text);
  });

  test.each([
    ["the model kept returning a different number of lines", "The model kept returning a different number of lines."],
    ["Authentication Fails, Your api key: *** is invalid", "Authentication Fails, Your api key: *** is invalid."],
    ["Could not reach DeepSeek. Check your internet connection.", "Could not reach DeepSeek. Check your internet connection."],
    ['He said "stop!"', 'He said "stop!"'],
    ["  ", ""],
  ])("%j as a sentence", (text, sentence) => {
    expect(asSentence(text)).toBe(sentence);
  });

  test.each([
    { status: 401, text: "Key invalid. Check the DeepSeek key in Settings → AI Providers." },
    { status: 402, text: "Key invalid. Add credit to the DeepSeek account, or enter another key in Settings → AI Providers." },
  ])("a provider's stop ($status) says where to mend it", ({ status, text }) => {
    expect(providerStopText("Key invalid", status)).toBe(text);
  });

  test("gaps are the blank results and the markers, with the markers' reasons in order", () => {
    const results = ["Hola", "[Translation failed: Bad batch]", "", "Adiós", "[Cleanup failed: too slow]"];
    expect(gapsOf(results, (position) => position + 11)).toEqual({ numbers: [12, 13, 15], reasons: ["Bad batch", "too slow"] });
  });

  test.each([
    { retry: { first: 0, last: 0, message: "busy", nextAttempt: 2 }, line: "Subtitle 1: trying again (attempt 2 of 4). Reason: Busy." },
    { retry: { first: 100, last: 109, message: "DeepSeek did not answer within 120 seconds.", nextAttempt: 4 }, line: "Subtitles 101–110: trying again (attempt 4 of 4). Reason: DeepSeek did not answer within 120 seconds." },
  ])("$line", ({ retry, line }) => {
    expect(retryLine(retry)).toBe(line);
  });
});
