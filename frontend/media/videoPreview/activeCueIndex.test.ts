// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import { ActiveCueIndex, overlayCues, overlayText } from "./activeCueIndex";

const cue = (id: string, startTime: number, endTime: number, text = id): SubtitleBlock => ({ id, index: 0, startTime, endTime, text });

// Given out of order: the index sorts by start and keeps ties in their given order.
const CUES = [cue("late", 30, 31), cue("a", 1, 3), cue("b", 2, 4), cue("long", 5, 20), cue("tie1", 8, 9), cue("tie2", 8, 12), cue("c", 10, 11)];
const INDEX = new ActiveCueIndex(CUES);

describe("ActiveCueIndex", () => {
  test.each<[string, number, string[]]>([
    ["before every cue", 0.5, []],
    ["cues at 1–3 and 2–4 s: both at 2.5 s", 2.5, ["a", "b"]],
    ["only the second at 3.5 s", 3.5, ["b"]],
    ["a start counts, an end does not", 3, ["b"]],
    ["a long early cue spanning later ones is found, in start order", 10.5, ["long", "tie2", "c"]],
    ["ties keep their given order", 8.5, ["long", "tie1", "tie2"]],
    ["inside the long cue only", 15, ["long"]],
    ["in a gap after the long cue", 25, []],
    ["the last cue", 30, ["late"]],
  ])("%s", (_, time, ids) => {
    expect(INDEX.at(time).map((found) => found.id)).toEqual(ids);
  });

  test("the overlay's text: one line per cue, a cue of markup only adds no line", () => {
    const index = new ActiveCueIndex([cue("a", 1, 3, "<i>Ahoy</i>"), cue("tags", 1, 3, "{\\an8}"), cue("blank", 1, 3, "<b> </b>"), cue("b", 2, 4, "Land")]);
    expect(overlayText(overlayCues(index, 2.5))).toBe("<i>Ahoy</i>\nLand");
    expect(overlayText(overlayCues(index, 1.5))).toBe("<i>Ahoy</i>");
    expect(overlayText(overlayCues(index, 3.5))).toBe("Land");
  });
});
