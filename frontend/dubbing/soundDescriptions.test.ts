import { describe, expect, it } from "vitest";
import { dubProject, line, take } from "./dubbingTestKit";
import { cleanSoundDescriptions, cleanSoundLine, removeSoundDescriptions } from "./soundDescriptions";

describe("removeSoundDescriptions", () => {
  it.each([
    ["(sighs) I know. (laughs)", "I know."],
    ["（ため息）Yes (quietly) (softly)", "Yes"],
    ["♪ la la ♪", ""],
    ["- ANNA: Go!", "- Go!"],
    ["ANNA:", ""],
    ["A: fine", "A: fine"],
    ["Dr: fine", "Dr: fine"],
    ["Meet at 10:30 (maybe)", "Meet at 10:30"],
    ["[DOOR SLAMS] Run!\n[GUNSHOT]\n  Now   go  ", "Run!\nNow go"],
    ["［笑］ Hi", "Hi"],
    ["...", ""],
  ])("%j becomes %j", (text, cleaned) => {
    expect(removeSoundDescriptions(text)).toBe(cleaned);
  });

  it("cleans one line without touching bracketed parts", () => {
    expect(cleanSoundLine("[x] ok")).toBe("[x] ok");
  });
});

describe("cleanSoundDescriptions", () => {
  const project = () =>
    dubProject({
      segments: [
        line("asides", 0, 1, { sourceText: "(sighs) I know. (laughs)", translatedText: "(seufzt) Ich weiß.", generation: take() }),
        line("music", 1, 2, { sourceText: "♪ la la ♪", generation: take() }),
        line("label", 2, 3, { sourceText: "- ANNA: Go!" }),
        line("plain", 3, 4, { sourceText: "A: fine" }),
        line("reviewed", 4, 5, { sourceText: "(sighs)", soundReviewed: true }),
        line("out", 5, 6, { sourceText: "(sighs)", excluded: true }),
        line("translated", 6, 7, { sourceText: "", translatedText: "[Tür knallt]" }),
        line("empty", 7, 8, { sourceText: "", translatedText: "" }),
      ],
    });

  it("cleans lines, leaves out lines of sounds alone and counts the takes affected", () => {
    const before = project();
    const { project: after, leftOut, cleaned, spoken } = cleanSoundDescriptions(before, 9);
    expect([leftOut, cleaned, spoken]).toEqual([2, 2, 2]);
    expect(after.segments.map((l) => [l.id, l.sourceText, l.translatedText, l.excluded ?? false, l.speakerTag ?? null])).toEqual([
      ["asides", "I know.", "Ich weiß.", false, null],
      ["music", "♪ la la ♪", "", true, null],
      ["label", "- Go!", "", false, "ANNA"],
      ["plain", "A: fine", "", false, null],
      ["reviewed", "(sighs)", "", false, null],
      ["out", "(sighs)", "", true, null],
      ["translated", "", "[Tür knallt]", true, null],
      ["empty", "", "", false, null],
    ]);
    expect(after.segments[3]).toBe(before.segments[3]);
    expect(after.updatedAt).toBe(9);
  });

  it("returns the same record when nothing is left to clean", () => {
    const once = cleanSoundDescriptions(project(), 9).project;
    expect(cleanSoundDescriptions(once, 10)).toEqual({ project: once, leftOut: 0, cleaned: 0, spoken: 0 });
  });

  it("leaves a line whose only change would be its white space", () => {
    const tidy = dubProject({ segments: [line("a", 0, 1, { sourceText: "  Hello   there \n\n" })] });
    expect(cleanSoundDescriptions(tidy, 9).project).toBe(tidy);
  });
});
