import { afterEach, beforeEach, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { codePointLength } from "../subtitles/textLength";
import { isVocabularyTooLong, limitTypedVocabulary, shortenVocabulary, truncateVocabulary, VOCABULARY_KEY, VocabularyStore } from "./vocabulary";

const names = (count: number) => Array.from({ length: count }, (_, i) => `Name${String(i).padStart(3, "0")}`).join(", ");

test.each([
  { name: "a short answer stays as it is", text: "Goku, Vegeta", expected: "Goku, Vegeta" },
  { name: "a long list is cut back to its last comma", text: names(150), expected: names(100) },
  { name: "a name cut in half by the limit is dropped", text: `xxxx${names(150)}`, expected: `xxxx${names(99)}` },
  { name: "a long text without commas is cut to the limit", text: "x".repeat(1000), expected: "x".repeat(900) },
  { name: "a comma only at the start does not count", text: `,${"y".repeat(999)}`, expected: `,${"y".repeat(899)}` },
])("shortening: $name", ({ text, expected }) => {
  const shortened = shortenVocabulary(text);
  expect(shortened).toBe(expected);
  expect(shortened.length).toBeLessThanOrEqual(900);
  expect(shortened.endsWith(",")).toBe(false);
});

test("the length that counts is the trimmed one", () => {
  expect(isVocabularyTooLong(`  ${"a".repeat(900)}  `)).toBe(false);
  expect(isVocabularyTooLong("a".repeat(901))).toBe(true);
});

const EMOJI = "\u{1F389}";

test.each([
  { name: "900 emoji are not too long", text: EMOJI.repeat(900), tooLong: false },
  { name: "901 emoji are", text: EMOJI.repeat(901), tooLong: true },
  { name: "900 Cyrillic letters are not", text: "Ж".repeat(900), tooLong: false },
])("lengths count characters, not UTF-16 units: $name", ({ text, tooLong }) => {
  expect(isVocabularyTooLong(text)).toBe(tooLong);
});

test("950 characters of vocabulary are cut at the last comma within the first 900", () => {
  const text = `${"Kakarot, ".repeat(106)}Zz`.slice(0, 950);
  expect(codePointLength(text)).toBe(950);
  const cut = truncateVocabulary(text);
  expect(cut).toBe(text.slice(0, text.lastIndexOf(",", 899)));
  expect(truncateVocabulary).toBe(shortenVocabulary);
});

test("a cut of emoji never splits one in half", () => {
  const cut = shortenVocabulary(`${EMOJI.repeat(899)}a${EMOJI.repeat(50)}`);
  expect(cut).toBe(`${EMOJI.repeat(899)}a`);
  expect(shortenVocabulary(EMOJI.repeat(950))).toBe(EMOJI.repeat(900));
});

test.each([
  { name: "a change within the limit is taken", previous: "ab", next: "abc", expected: "abc" },
  { name: "900 emoji fit", previous: EMOJI.repeat(899), next: EMOJI.repeat(900), expected: EMOJI.repeat(900) },
  { name: "typing at the limit is refused", previous: "x".repeat(900), next: `${"x".repeat(450)}y${"x".repeat(450)}`, expected: "x".repeat(900) },
  { name: "a paste past the limit is cut to it", previous: "ab", next: `ab${EMOJI.repeat(1000)}`, expected: `ab${EMOJI.repeat(898)}` },
])("typed vocabulary: $name", ({ previous, next, expected }) => {
  expect(limitTypedVocabulary(previous, next)).toBe(expected);
});

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

test("the text is saved 300 ms after the last edit only", async () => {
  window.localStorage.setItem(VOCABULARY_KEY, "stored");
  const store = new VocabularyStore();
  expect(store.get()).toBe("stored");
  store.set("Go");
  await bridge.clock.advance(200);
  store.set("Goku");
  await bridge.clock.advance(299);
  expect(window.localStorage.getItem(VOCABULARY_KEY)).toBe("stored");
  expect(store.get()).toBe("Goku");
  await bridge.clock.advance(1);
  expect(window.localStorage.getItem(VOCABULARY_KEY)).toBe("Goku");
});
