import { describe, expect, it } from "vitest";
import { NUMBER_PATTERN, parseNumberWords } from "./numberWords";

describe("parseNumberWords", () => {
  it.each([
    ["16", 16],
    [" 150 ", 150],
    ["four", 4],
    ["Nineteen", 19],
    ["twenty three", 23],
    ["twenty-three", 23],
    ["one hundred", 100],
    ["one hundred and nineteen", 119],
    ["nine hundred ninety-nine", 999],
    ["three verses", 3],
    ["and five", 5],
    ["hundred", null],
    ["zero", null],
    ["verse four", null],
    ["", null],
  ])("%j reads %j", (text, expected) => {
    expect(parseNumberWords(text)).toBe(expected);
  });
});

describe("NUMBER_PATTERN", () => {
  const whole = new RegExp(`^${NUMBER_PATTERN}`, "iu");
  it.each([
    ["nine hundred and ninety-nine verses", "nine hundred and ninety-nine"],
    ["Twenty Three, says", "Twenty Three"],
    ["seventeen", "seventeen"],
    ["119:105", "119"],
    ["one hundred nineteen", "one hundred nineteen"],
  ])("finds the number at the start of %j", (text, expected) => {
    expect(whole.exec(text)?.[0]).toBe(expected);
  });

  it.each(["1234", "someone", "seventyish", "hundred"])("finds no number in %j", (text) => {
    expect(whole.test(text)).toBe(false);
  });
});
