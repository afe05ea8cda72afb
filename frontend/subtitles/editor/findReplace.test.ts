// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import { documentHints } from "./blockHints";
import { listedBlocks, replaceAll, replaceInText, replaceReport, type FindOptions } from "./findReplace";

const block = (id: string, text: string, startTime = 0, endTime = 10): SubtitleBlock => ({ id, index: 0, startTime, endTime, text });
const find = (term: string, matchCase = false, wholeWord = false): FindOptions => ({ term, matchCase, wholeWord });

describe("the search lists blocks by their visible text", () => {
  const blocks = [block("a", "The cat sat"), block("b", "<i>CAT</i>egory"), block("c", "concatenate"), block("d", "cat_food"), block("e", "Éclat cat!")];

  test.each<[string, FindOptions, string[]]>([
    ["an empty term lists everything", find(""), ["a", "b", "c", "d", "e"]],
    ["case is ignored by default", find("cat"), ["a", "b", "c", "d", "e"]],
    ["Match case", find("CAT", true), ["b"]],
    ["Whole word: no letter, digit or underscore beside it", find("cat", false, true), ["a", "e"]],
    ["Whole word with Match case", find("Cat", true, true), []],
    ["tags do not split a word", find("category"), ["b"]],
    ["accented letters count as letters for whole words", find("clat", false, true), []],
    ["special characters are taken literally", find("cat!"), ["e"]],
  ])("%s", (_, options, ids) => {
    expect(listedBlocks(blocks, options).map((b) => b.id)).toEqual(ids);
  });
});

describe("Replace all", () => {
  test.each<[string, string, FindOptions, string, string, number]>([
    ["every match, case ignored", "Cat and cat", find("cat"), "dog", "dog and dog", 2],
    ["Match case", "Cat and cat", find("cat", true), "dog", "Cat and dog", 1],
    ["Whole word", "cat concat cat_", find("cat", false, true), "dog", "dog concat cat_", 1],
    ["tags stay as they are", '<font color="red">red</font> car', find("red"), "blue", '<font color="red">blue</font> car', 1],
    ["ASS override blocks stay as they are", "{\\c&H0000FF&\\i1}i love {\\i0}it", find("i", false, true), "I", "{\\c&H0000FF&\\i1}I love {\\i0}it", 1],
    ["dollar signs in the replacement are literal", "cost", find("cost"), "$1", "$1", 1],
  ])("%s", (_, text, options, replacement, expected, count) => {
    expect(replaceInText(text, options, replacement)).toEqual({ text: expected, count });
  });

  test("over blocks: the count of all matches, untouched blocks stay the same objects", () => {
    const blocks = [block("a", "one cat"), block("b", "no match"), block("c", "cat cat")];
    const result = replaceAll(blocks, find("cat"), "dog");
    expect(result.count).toBe(3);
    expect(result.blocks.map((b) => b.text)).toEqual(["one dog", "no match", "dog dog"]);
    expect(result.blocks[1]).toBe(blocks[1]);
  });

  test.each([
    [0, "Nothing to replace"],
    [1, "Replaced 1 match"],
    [4, "Replaced 4 matches"],
  ])("%i replaced reports %s", (count, report) => {
    expect(replaceReport(count)).toBe(report);
  });
});

describe("validation hints", () => {
  test.each<[string, SubtitleBlock[], Record<string, string[]>]>([
    ["a block that runs into the next one", [block("a", "Hi", 1, 3.256), block("b", "There", 3, 5)], { a: ["Overlaps the next subtitle by 0.26 s"] }],
    ["blocks that touch do not overlap", [block("a", "Hi", 1, 3), block("b", "There", 3, 5)], {}],
    ["26 characters in 1 s", [block("a", "abcdefghijklmnopqrstuvwxyz", 0, 1)], { a: ["Hard to read in time: 26 characters per second"] }],
    ["25 characters in 1 s are fine", [block("a", "abcdefghijklmnopqrstuvwxy", 0, 1)], {}],
    ["white space collapses and tags do not count", [block("a", "<i>abcdefghij</i>   \n  klmnopqrstuvw", 0, 1)], {}],
    ["an emoji is one character", [block("a", "\u{1F389}".repeat(26), 0, 2)], {}],
    [
      "both on one block",
      [block("a", "x".repeat(60), 0, 2), block("b", "y", 1.5, 3)],
      { a: ["Overlaps the next subtitle by 0.50 s", "Hard to read in time: 30 characters per second"] },
    ],
  ])("%s", (_, blocks, expected) => {
    expect(Object.fromEntries(documentHints(blocks))).toEqual(expected);
  });
});
