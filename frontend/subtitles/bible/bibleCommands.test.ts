import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { getBiblePassage, loadBooksForValidation } from "./bibleCommands";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

describe("Bible commands", () => {
  it("a book list that cannot be had is logged and checks nothing", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("bible_list_books", "Bible translation 'web' could not be read: No such file or directory");
    expect(await loadBooksForValidation()).toEqual([]);
    expect(bridge.callsOf("bible_list_books")).toEqual([{ translation_id: "web" }]);
    expect(log).toHaveBeenCalledWith(
      "[sermonPipeline] Could not load Bible books for validation:",
      "Bible translation 'web' could not be read: No such file or directory",
    );
  });

  it("the book list of the chosen translation", async () => {
    const books = [{ id: "john", name: "John", chapterCount: 21, versesPerChapter: [51] }];
    bridge.answer("bible_list_books", books);
    expect(await loadBooksForValidation("kjv")).toEqual(books);
    expect(bridge.callsOf("bible_list_books")).toEqual([{ translation_id: "kjv" }]);
  });

  it("a whole chapter is asked for with a null end verse, and a failure keeps the back end's sentence", async () => {
    bridge.fail("bible_get_passage", "John has no chapter 30.");
    await expect(getBiblePassage({ translationId: "web", bookId: "john", chapter: 30, startVerse: 1, endVerse: null })).rejects.toThrow(
      "John has no chapter 30.",
    );
    expect(bridge.callsOf("bible_get_passage")).toEqual([{ translation_id: "web", book_id: "john", chapter: 30, start_verse: 1, end_verse: null }]);
  });
});
