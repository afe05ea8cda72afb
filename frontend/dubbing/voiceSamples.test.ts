import { describe, expect, it } from "vitest";
import { newSegment, type DubbingProject, type VoiceReference } from "./project";
import {
  bestSampleCandidate,
  chooseReferenceParts,
  installAutoReference,
  NOISY_SAMPLE_WARNING,
  OVERLAP_SAMPLE_WARNING,
  QUIET_SAMPLE_WARNING,
  referenceLengthSec,
  sampleCandidatesFor,
  sampleClipOf,
  sampleWarnings,
  scoreSampleCandidate,
  shortSampleWarning,
  shortlistSampleCandidates,
  UNSURE_SAMPLE_WARNING,
  type SampleCandidate,
  type SampleMeasurement,
} from "./voiceSamples";

function candidate(id: string, startSec: number, length: number, extra: Partial<SampleCandidate> = {}): SampleCandidate {
  return { segmentId: id, startSec, endSec: startSec + length, speakerConfidence: 1, overlapsOtherSpeaker: false, measurement: null, ...extra };
}

const clean: SampleMeasurement = { speechDb: -20, backgroundDb: -50, activeFraction: 1 };

describe("sample clips and scores", () => {
  it.each([
    [25, 10],
    [4, 4],
  ])("a %s s line gives a clip of %s s from its start", (length, clip) => {
    expect(sampleClipOf(candidate("a", 7, length))).toEqual({ startSec: 7, endSec: 7 + clip });
  });

  it("scores an unmeasured candidate with 0.5 for cleanliness and activity", () => {
    // 0.35 length (5 s) + 0.25 × 0.5 + 0.15 × 0.5 + 0.25 confidence
    expect(scoreSampleCandidate(candidate("a", 0, 5)).score).toBeCloseTo(0.8, 9);
    expect(scoreSampleCandidate(candidate("a", 0, 5, { overlapsOtherSpeaker: true })).score).toBeCloseTo(0.32, 9);
    expect(scoreSampleCandidate(candidate("a", 0, 3, { speakerConfidence: 0.5, measurement: { speechDb: -30, backgroundDb: -47.5, activeFraction: 0.4 } })).score).toBeCloseTo(
      0.35 * 0.5 + 0.25 * 0.5 + 0.15 * 0.4 + 0.25 * 0.5,
      9,
    );
    expect(scoreSampleCandidate(candidate("a", 0, 5, { measurement: { speechDb: -35, backgroundDb: null, activeFraction: 2 } })).score).toBeCloseTo(
      0.35 + 0.25 * 0.5 + 0.15 + 0.25,
      9,
    );
  });

  it.each([
    { name: "clean", extra: { measurement: clean }, warnings: [] },
    { name: "music under it", extra: { measurement: { speechDb: -20, backgroundDb: -25, activeFraction: 1 } }, warnings: [NOISY_SAMPLE_WARNING] },
    { name: "quiet", extra: { measurement: { speechDb: -50, backgroundDb: null, activeFraction: 1 } }, warnings: [QUIET_SAMPLE_WARNING] },
    { name: "overlapped and unsure", extra: { overlapsOtherSpeaker: true, speakerConfidence: 0.59 }, warnings: [OVERLAP_SAMPLE_WARNING, UNSURE_SAMPLE_WARNING] },
    { name: "short", length: 2.5, extra: { measurement: clean }, warnings: ["The voice sample is only 2.5 s long. 5 to 10 seconds of clear speech gives a more faithful voice."] },
  ])("warns of a $name sample", ({ extra, warnings, length }) => {
    expect(sampleWarnings(candidate("a", 0, length ?? 6, extra))).toEqual(warnings);
  });
});

describe("shortlistSampleCandidates", () => {
  it("never takes a line under a second", () => {
    expect(shortlistSampleCandidates([candidate("short", 0, 0.8), candidate("ok", 2, 1)]).map((c) => c.segmentId)).toEqual(["ok"]);
  });

  it("keeps the 40 best by score, then by start, measurements ignored", () => {
    const many = Array.from({ length: 45 }, (_, i) => candidate(`c${i}`, 100 - i, 5, { speakerConfidence: 0.9, measurement: { speechDb: -90, backgroundDb: -20, activeFraction: 0 } }));
    many.push(candidate("best", 500, 6, { speakerConfidence: 1 }), candidate("worst", 0, 5, { speakerConfidence: 0.1 }));
    const shortlist = shortlistSampleCandidates(many);
    expect(shortlist).toHaveLength(40);
    expect(shortlist[0]).toBe(many[45]);
    // Equal scores: the earlier start first, so c44 (start 56) leads the rest.
    expect(shortlist.slice(1, 4).map((c) => c.segmentId)).toEqual(["c44", "c43", "c42"]);
    expect(shortlist.map((c) => c.segmentId)).not.toContain("worst");
  });
});

describe("chooseReferenceParts", () => {
  it("joins clean clips up to 10 s, skipping one that would pass it", () => {
    const choice = chooseReferenceParts([
      candidate("six", 20, 6, { measurement: clean }),
      candidate("five", 0, 5, { measurement: { ...clean, activeFraction: 0.9 } }),
      candidate("four", 40, 4, { measurement: { ...clean, activeFraction: 0.8 } }),
    ]);
    expect(choice).toEqual({
      parts: [
        { startSec: 20, endSec: 26 },
        { startSec: 40, endSec: 44 },
      ],
      warnings: [],
    });
  });

  it("skips overlapping clips and warns when the joined sample stays short", () => {
    const choice = chooseReferenceParts([candidate("a", 0, 1.5, { measurement: clean }), candidate("b", 1, 1.4, { measurement: clean })]);
    expect(choice).toEqual({ parts: [{ startSec: 0, endSec: 1.5 }], warnings: [shortSampleWarning(1.5)] });
  });

  it("stops after four parts", () => {
    const parts = chooseReferenceParts(Array.from({ length: 6 }, (_, i) => candidate(`c${i}`, i * 10, 1.2, { measurement: clean })))?.parts;
    expect(parts).toHaveLength(4);
  });

  it("with only unclean candidates takes the best one with its warnings", () => {
    const noisy = candidate("noisy", 0, 2, { measurement: { speechDb: -20, backgroundDb: -22, activeFraction: 1 } });
    const unsure = candidate("unsure", 10, 2.5, { speakerConfidence: 0.5, measurement: clean });
    expect(chooseReferenceParts([noisy, unsure])).toEqual({
      parts: [{ startSec: 10, endSec: 12.5 }],
      warnings: [shortSampleWarning(2.5), UNSURE_SAMPLE_WARNING],
    });
    expect(chooseReferenceParts([])).toBeNull();
    expect(bestSampleCandidate([])).toBeNull();
  });

  it("counts an unmeasured candidate as clean", () => {
    expect(chooseReferenceParts([candidate("a", 0, 6), candidate("b", 10, 6, { overlapsOtherSpeaker: true })])).toEqual({
      parts: [{ startSec: 0, endSec: 6 }],
      warnings: [],
    });
  });
});

describe("project samples", () => {
  function reference(id: string, source: "auto" | "user"): VoiceReference {
    return { id, speakerId: "speaker_001", filePath: `/p/references/speaker_001/${id}.wav`, sourceStartSec: 0, sourceEndSec: 4, warnings: [], source };
  }

  function withSample(sample: VoiceReference | null): DubbingProject {
    const lines = [newSegment(0, 4, "a", ""), newSegment(5, 5, "b", ""), { ...newSegment(6, 9, "c", ""), excluded: true as const }, newSegment(10, 12, "d", "")];
    return {
      id: "dub-1",
      schemaVersion: 1,
      mediaPath: "/v.mkv",
      audioTrackIndex: 0,
      sourceLanguage: "en",
      targetLanguage: "de",
      segments: lines.map((line, i) => ({ ...line, speakerId: i === 3 ? "speaker_002" : "speaker_001", speakerConfidence: 0.8 })),
      speakers: [
        { id: "speaker_001", referenceId: sample?.id ?? null },
        { id: "speaker_002", referenceId: null },
      ],
      references: sample ? [sample] : [],
      speakerCounter: 2,
      createdAt: 1,
      updatedAt: 1,
    };
  }

  it("lists only the speaker's included lines with a window", () => {
    const project = withSample(null);
    expect(sampleCandidatesFor(project, "speaker_001")).toEqual([
      { segmentId: project.segments[0].id, startSec: 0, endSec: 4, speakerConfidence: 0.8, overlapsOtherSpeaker: false, measurement: null },
    ]);
  });

  it.each([
    ["no sample", null, true],
    ["an auto sample", reference("ref-old", "auto"), true],
    ["a user sample", reference("ref-old", "user"), false],
  ])("with %s, installs the picked sample: %s", (_, current, installed) => {
    const project = withSample(current);
    const picked = { ...reference("ref-new", "auto"), parts: [{ startSec: 0, endSec: 2 }, { startSec: 3, endSec: 4 }] };
    const result = installAutoReference(project, picked, 99);
    if (!installed) {
      expect(result).toBe(project);
      return;
    }
    expect(result.references).toEqual([picked]);
    expect(result.speakers[0].referenceId).toBe("ref-new");
    expect(result.updatedAt).toBe(99);
    expect(referenceLengthSec(result.references[0])).toBe(3);
  });
});
