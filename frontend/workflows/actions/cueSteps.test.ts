import { describe, expect, it } from "vitest";
import { block, runStep, subtitlesOf, subtitlesOut } from "./stepTestKit";
import { colorAction, positionAction, shiftAction, shiftSectionAction } from "./subtitleActions";

const times = (blocks: { startTime: number; endTime: number }[]) => blocks.map((b) => [b.startTime, b.endTime]);

describe("shift timing", () => {
  it.each([
    { seconds: 1.5, expected: [[3.5, 5.5], [11.5, 13.5]] },
    { seconds: -5, expected: [[0, 0], [5, 7]] },
    { seconds: -3, expected: [[0, 1], [7, 9]] },
  ])("moves every subtitle by $seconds s, never before 0:00", async ({ seconds, expected }) => {
    const source = subtitlesOf([block(2, 4, "One"), block(10, 12, "Two")]);
    const { outputs } = await runStep(shiftAction, { inputs: { subtitles: source }, config: { seconds } });
    expect(times(subtitlesOut(outputs).blocks)).toEqual(expected);
    expect(times(source.blocks)).toEqual([[2, 4], [10, 12]]);
    expect(shiftAction.describe?.(outputs)).toBe("2 subtitles");
  });
});

describe("shift a section", () => {
  const five = () => subtitlesOf([1, 2, 3, 4, 5].map((n) => block(n * 10, n * 10 + 1, `Line ${n}`)));

  it("moves the blocks of the range and passes the others on as they were", async () => {
    const source = five();
    const { outputs } = await runStep(shiftSectionAction, { inputs: { subtitles: source }, config: { first: 2, last: 3, seconds: 2 } });
    const blocks = subtitlesOut(outputs).blocks;
    expect(times(blocks)).toEqual([[10, 11], [22, 23], [32, 33], [40, 41], [50, 51]]);
    expect([0, 3, 4].map((i) => blocks[i] === source.blocks[i])).toEqual([true, true, true]);
    expect(blocks[1]).not.toBe(source.blocks[1]);
    expect(blocks[1]).toMatchObject({ id: source.blocks[1].id, text: "Line 2" });
  });

  it("shifts to the end of a file shorter than the range", async () => {
    const { outputs } = await runStep(shiftSectionAction, { inputs: { subtitles: five() }, config: { first: 4, last: 100, seconds: -1 } });
    expect(times(subtitlesOut(outputs).blocks).slice(3)).toEqual([[39, 40], [49, 50]]);
  });

  it("fails on a range the file does not reach, naming the settings' range", async () => {
    const three = subtitlesOf([block(1, 2, "a"), block(3, 4, "b"), block(5, 6, "c")]);
    await expect(runStep(shiftSectionAction, { inputs: { subtitles: three }, config: { first: 5, last: 100, seconds: 1 } })).rejects.toThrow(
      "The file has 3 subtitles, so there is nothing at 5–100 to shift.",
    );
  });
});

describe("colour", () => {
  it.each([
    { color: "", text: '<font color="#FF0000">Red</font> and <i>more</i>', result: "Red and <i>more</i>" },
    { color: "  ", text: "Plain", result: "Plain" },
    { color: "#00FF00", text: '<font color="red">Red</font> text', result: '<font color="#00ff00">Red text</font>' },
    { color: "#ffff00", text: "", result: "" },
  ])("with '$color' turns $text into $result", async ({ color, text, result }) => {
    const source = subtitlesOf([block(0, 1, text)]);
    const { outputs } = await runStep(colorAction, { inputs: { subtitles: source }, config: { color } });
    const out = subtitlesOut(outputs).blocks[0];
    expect(out.text).toBe(result);
    expect(out === source.blocks[0]).toBe(result === text);
  });
});

describe("position", () => {
  it.each([
    { alignment: "0", text: "{\\an8\\i1}Hello", result: "{\\i1}Hello" },
    { alignment: "0", text: "{\\an8}Hello", result: "Hello" },
    { alignment: "8", text: "{\\i1}Hello", result: "{\\an8}{\\i1}Hello" },
    { alignment: "8", text: "{\\a6}Hello", result: "{\\an8}Hello" },
    { alignment: "1", text: "{\\an9\\pos(1,2)}Hello", result: "{\\an1}{\\pos(1,2)}Hello" },
    { alignment: "0", text: "Plain", result: "Plain" },
  ])("at '$alignment' turns $text into $result", async ({ alignment, text, result }) => {
    const source = subtitlesOf([block(0, 1, text)]);
    const { outputs } = await runStep(positionAction, { inputs: { subtitles: source }, config: { alignment } });
    const out = subtitlesOut(outputs).blocks[0];
    expect(out.text).toBe(result);
    expect(out === source.blocks[0]).toBe(result === text);
  });
});
