import { describe, expect, it } from "vitest";
import { BIBLE_BOOKS, BOOK_ABBREVIATIONS, CANONICAL_BOOK_IDS, bookDisplayName, findBookByAlias, resolveBookId } from "./bibleBooks";

describe("the book table", () => {
  it("lists 66 books in canonical order with unique ids and six ambiguous names", () => {
    expect(BIBLE_BOOKS).toHaveLength(66);
    expect(BIBLE_BOOKS.map((book) => book.order)).toEqual(Array.from({ length: 66 }, (_, i) => i + 1));
    expect(new Set(CANONICAL_BOOK_IDS).size).toBe(66);
    expect(CANONICAL_BOOK_IDS.slice(0, 3)).toEqual(["genesis", "exodus", "leviticus"]);
    expect(CANONICAL_BOOK_IDS.slice(60)).toEqual(["2peter", "1john", "2john", "3john", "jude", "revelation"]);
    expect(BIBLE_BOOKS.filter((book) => book.ambiguous).map((book) => book.id)).toEqual(["numbers", "judges", "job", "mark", "acts", "james"]);
  });

  it("every abbreviation is an alias of one book, and no alias names two books", () => {
    const owners = new Map<string, string[]>();
    for (const book of BIBLE_BOOKS) for (const alias of book.aliases) owners.set(alias.toLowerCase(), [...(owners.get(alias.toLowerCase()) ?? []), book.id]);
    expect([...owners.values()].filter((ids) => ids.length > 1)).toEqual([]);
    for (const abbreviation of BOOK_ABBREVIATIONS) expect(owners.get(abbreviation.toLowerCase()), abbreviation).toHaveLength(1);
  });

  it.each([
    ["  song   OF solomon ", "songofsolomon"],
    ["First John", "1john"],
    ["III John", "3john"],
    ["2 sam", "2samuel"],
    ["Psalm", "psalms"],
    ["Acts of the Apostles", "acts"],
    ["Revelations", "revelation"],
    ["1 jn", undefined],
    ["johnson", undefined],
  ])("the alias %j names %j", (name, id) => {
    expect(findBookByAlias(name)?.id).toBe(id);
  });

  it.each([
    ["1john", "1john"],
    ["Jn", "john"],
    ["philippians", "philippians"],
    ["Phil", "philippians"],
    ["Philip", undefined],
  ])("%j resolves to the canonical id %j", (name, id) => {
    expect(resolveBookId(name)).toBe(id);
  });

  it("the display name is the first alias", () => {
    expect(bookDisplayName("2corinthians")).toBe("2 Corinthians");
    expect(bookDisplayName("unknown")).toBe("unknown");
  });
});
