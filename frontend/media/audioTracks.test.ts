// The default-track choice with a preferred language, as the Sync tool asks for it (the subtitle
// file's language tag); the workflow steps' use without a language is tested with the steps.
import { describe, expect, it } from "vitest";
import { defaultAudioTrackIndex } from "./audioTracks";
import type { AudioTrack } from "./mediaKinds";

const track = (fields: Partial<AudioTrack>): AudioTrack => ({ language: "und", title: null, codec: "", channels: 0, default: false, ...fields });

describe("defaultAudioTrackIndex with a preferred language", () => {
  it.each([
    { name: "no tracks", tracks: [], language: "en", chosen: 0 },
    { name: "the only track, a commentary, is still chosen", tracks: [track({ language: "de", title: "Commentary" })], language: "en", chosen: 0 },
    { name: "the subtitle's language beside German and English", tracks: [track({ language: "ger", default: true }), track({ language: "eng" })], language: "en", chosen: 1 },
    { name: "a three-letter tag finds a two-letter track", tracks: [track({ language: "de", default: true }), track({ language: "en" })], language: "eng", chosen: 1 },
    { name: "of that language the default-flagged one", tracks: [track({ language: "en" }), track({ language: "en", default: true }), track({ language: "de" })], language: "en", chosen: 1 },
    { name: "a language no track has falls back to the default track", tracks: [track({ language: "en" }), track({ language: "de", default: true })], language: "fr", chosen: 1 },
    { name: "a commentary in the wanted language is passed over", tracks: [track({ language: "en", title: "Commentary" }), track({ language: "de" })], language: "en", chosen: 1 },
    { name: "an undetermined language is no preference", tracks: [track({ language: "und" }), track({ language: "en", default: true })], language: "und", chosen: 1 },
  ])("$name", ({ tracks, language, chosen }) => {
    expect(defaultAudioTrackIndex(tracks, language)).toBe(chosen);
  });
});
