import { describe, expect, it } from "vitest";
import { canonicalJson, stableHash } from "./stableHash";

describe("stableHash", () => {
  // 7929297801672961 is the published cyrb53 value of "a"; the others were computed with the
  // reference implementation.
  it.each([
    ["", "wvjl67o803"],
    ["a", "262p94epp1d"],
    ["hello world", "w38l36pd04"],
    ["héllo wörld 日本 😀", "1n3gvbaq9an"],
  ])("hashes %j to %s", (text, expected) => {
    expect(stableHash(text)).toBe(expected);
  });

  it("is the 53-bit value written in base 36", () => {
    expect(parseInt(stableHash("a"), 36)).toBe(7929297801672961);
  });
});

describe("canonicalJson", () => {
  it.each([
    ["keys sorted at every level", { b: 1, a: { d: [2, { z: 1, y: 2 }], c: "x" } }, '{"a":{"c":"x","d":[2,{"y":2,"z":1}]},"b":1}'],
    ["undefined in an object as null", { a: undefined }, '{"a":null}'],
    ["undefined in an array as null", [undefined, 1], "[null,1]"],
    ["undefined alone as null", undefined, "null"],
    ["strings escaped as JSON", { "é\"": "日\n" }, '{"é\\"":"日\\n"}'],
    ["numbers in shortest form", [1, 1.5, 0.1, -0], "[1,1.5,0.1,0]"],
    ["empty containers", { a: [], b: {} }, '{"a":[],"b":{}}'],
  ])("%s", (_name, value, expected) => {
    expect(canonicalJson(value)).toBe(expected);
  });

  it("does not depend on the order keys were added in", () => {
    const first = { x: 1, y: [1, 2], z: { b: true, a: null } };
    const second = { z: { a: null, b: true }, y: [1, 2], x: 1 };
    expect(canonicalJson(first)).toBe(canonicalJson(second));
    expect(stableHash(canonicalJson(first))).toBe(stableHash(canonicalJson(second)));
  });
});
