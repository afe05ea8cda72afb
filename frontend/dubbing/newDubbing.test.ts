import { describe, expect, it } from "vitest";
import type { AudioTrack } from "../media/mediaKinds";
import { testVideo } from "./dubbingTestKit";
import { canCreate, choicesForVideo, INITIAL_CHOICES, type NewDubbingChoices } from "./newDubbing";

const track = (language: string, fields: Partial<AudioTrack> = {}): AudioTrack => ({ language, title: null, codec: "aac", channels: 2, default: false, ...fields });

describe("what a chosen video suggests", () => {
  it.each([
    ["an English video with the dub set to English", "eng", "en", "en", "es"],
    ["a Spanish video with the dub set to Spanish", "spa", "es", "es", "en"],
    ["a French video with the dub set to Spanish", "fre", "es", "fr", "es"],
    ["a video of unknown language", "und", "es", "en", "es"],
  ])("%s", (_, language, dubInto, spoken, dub) => {
    const choices = choicesForVideo({ ...INITIAL_CHOICES, targetLanguage: dubInto }, testVideo([track(language)]));
    expect([choices.sourceLanguage, choices.targetLanguage]).toEqual([spoken, dub]);
  });

  it.each<[string, AudioTrack[], number]>([
    ["a commentary beside the film's track", [track("eng", { title: "Director's commentary", default: true }), track("deu")], 1],
    ["only a commentary", [track("eng", { title: "Commentary" })], 0],
    ["the track flagged default", [track("eng"), track("deu", { default: true })], 1],
  ])("picks the track for %s", (_, tracks, index) => {
    expect(choicesForVideo(INITIAL_CHOICES, testVideo(tracks)).audioTrack).toBe(index);
  });

  it("refuses a video without sound", () => {
    expect(() => choicesForVideo(INITIAL_CHOICES, testVideo([], "/videos/silent.mp4"))).toThrow("silent.mp4 has no audio track to dub.");
  });
});

describe("when a dubbing can be created", () => {
  const ready: NewDubbingChoices = { ...INITIAL_CHOICES, video: testVideo([track("eng")]), rightsTicked: true };
  it.each<[string, Partial<NewDubbingChoices>, boolean, boolean]>([
    ["everything filled in", {}, false, true],
    ["no video", { video: null }, false, false],
    ["the same language twice", { targetLanguage: "en" }, false, false],
    ["subtitle dialogue without its file", { dialogue: "subtitle" }, false, false],
    ["subtitle dialogue with its file", { dialogue: "subtitle", dialogueFile: "/s.srt" }, false, true],
    ["a translation file not chosen", { translation: "file" }, false, false],
    ["the rights box not ticked", { rightsTicked: false }, false, false],
    ["the rights confirmed before", { rightsTicked: false }, true, true],
  ])("%s", (_, fields, acknowledged, allowed) => {
    expect(canCreate({ ...ready, ...fields }, acknowledged)).toBe(allowed);
  });
});
