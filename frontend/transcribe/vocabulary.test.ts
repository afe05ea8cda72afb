import { afterEach, beforeEach, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { isVocabularyTooLong, shortenVocabulary, VOCABULARY_KEY, VocabularyStore } from "./vocabulary";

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
