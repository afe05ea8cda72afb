// The World English Bible that the build makes beside the program holds every book of the
// book table under its canonical id (run the build first: scripts/build).
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, it } from "vitest";
import { BIBLE_BOOKS } from "./bibleBooks";

const WEB_JSON = process.env.QUILLORA_BIBLE_WEB ?? resolve(__dirname, "../../../build/resources/bible/web.json");

it("the generated web.json has every canonical book, in order, under its display name", () => {
  expect(existsSync(WEB_JSON), `${WEB_JSON} is missing: build the program first`).toBe(true);
  const translation = JSON.parse(readFileSync(WEB_JSON, "utf8")) as { translationId: string; books: { id: string; name: string }[] };
  expect(translation.translationId).toBe("web");
  expect(translation.books.map((book) => [book.id, book.name])).toEqual(BIBLE_BOOKS.map((book) => [book.id, book.aliases[0]]));
});
