import { describe, expect, test } from "vitest";
import { findJsonArray, parseModelList, repairModelJson, stripCodeFence } from "./modelReply";

describe("parseModelList", () => {
  test.each([
    { name: "a json fence with a trailing comma after the last of two translations", reply: '```json\n{"translations": ["Hola", "Adiós",]}\n```', list: ["Hola", "Adiós"] },
    { name: "a fence written JSON in capitals", reply: '```JSON\n["a"]\n```', list: ["a"] },
    { name: "{\\an8} with one backslash is kept", reply: '{"translations": ["{\\an8}Hola", "{\\fs20}Adiós"]}', list: ["{\\an8}Hola", "{\\fs20}Adiós"] },
    { name: "numbered lines", reply: "1. Hola\n2. Adiós", list: ["Hola", "Adiós"] },
    { name: "quoted lines with commas", reply: '"Hola",\n“Adiós”,\n]', list: ["Hola", "Adiós"] },
    { name: "a line's own trailing comma stays", reply: "1. Well, I think,\n2. we should go.", list: ["Well, I think,", "we should go."] },
    { name: "a line's own quote marks stay", reply: '1. He said "go"\n2. "Run," she said.\n3. \'Tis true', list: ['He said "go"', '"Run," she said.', "'Tis true"] },
    { name: "a whole line in quotes stays when the reply is no list", reply: '1. "Go away."\n2. Fine.', list: ['"Go away."', "Fine."] },
    { name: "the entries of a written list lose their quotes and commas, not their own", reply: '"Well, I think,",\n"He said \\"go\\"",\n"Bye"', list: ["Well, I think,", 'He said "go"', "Bye"] },
    { name: "numbered list entries in quotes with commas", reply: '1. "Hola",\n2. "Adiós",', list: ["Hola", "Adiós"] },
    { name: 'text starting with "{" that is not JSON', reply: "{translations: Hola, Adiós}", list: null },
    { name: 'text starting with "[" that is not JSON', reply: "[Hola, Adiós", list: null },
    { name: 'an "items" object', reply: '{"items": ["Clean one", "Clean two"]}', list: ["Clean one", "Clean two"] },
    { name: "the usual keys before any other", reply: '{"notes": ["x"], "results": ["r"], "translations": ["t"]}', list: ["t"] },
    { name: "any array when no usual key holds one", reply: '{"output": ["o"], "count": 1}', list: ["o"] },
    { name: "an array inside prose", reply: 'Here are the translations:\n["Hola", "Adiós"]\nHope this helps!', list: ["Hola", "Adiós"] },
    { name: "a raw line break inside a string", reply: '{"translations": ["Hola\nmundo", "tab\there"]}', list: ["Hola\nmundo", "tab\there"] },
    { name: "JSON escapes outside braces stay escapes", reply: '["say \\"hi\\"", "a\\\\b", "\\u00e9", "x\\ty"]', list: ['say "hi"', "a\\b", "é", "x\ty"] },
    { name: "an ASS line break stays as written", reply: '["Hola\\NAdiós"]', list: ["Hola\\NAdiós"] },
    { name: "numbers and others in their plain form", reply: "[1, 2.5, true, null]", list: ["1", "2.5", "true", "null"] },
    { name: "an empty reply", reply: "   ", list: null },
  ])("$name", ({ reply, list }) => {
    expect(parseModelList(reply)).toEqual(list);
  });
});

describe("the pieces", () => {
  test.each([
    ["```json\n[1]\n```", "[1]"],
    ["  ```\n[1]```  ", "[1]"],
    ["[1]", "[1]"],
  ])("stripCodeFence %j", (reply, cleaned) => {
    expect(stripCodeFence(reply)).toBe(cleaned);
  });

  test.each([
    ['["a", "b",\n]', '["a", "b"\n]'],
    ['{"a": 1 , }', '{"a": 1  }'],
    ['["x, ]"]', '["x, ]"]'],
    ['["{\\b1}bold"]', '["{\\\\b1}bold"]'],
    ['["\\b"]', '["\\b"]'],
    ['["{x}\\n"]', '["{x}\\n"]'],
    ['["\\q"]', '["\\\\q"]'],
    ['["a\u0001"]', '["a\\u0001"]'],
  ])("repairModelJson %j", (text, repaired) => {
    expect(repairModelJson(text)).toBe(repaired);
  });

  test("findJsonArray", () => {
    expect(findJsonArray([1])).toEqual([1]);
    expect(findJsonArray({ subtitles: ["s"], other: ["o"] })).toEqual(["s"]);
    expect(findJsonArray({ a: 1 })).toBeNull();
    expect(findJsonArray("text")).toBeNull();
  });
});
