import { describe, expect, test } from "vitest";
import { dubProject, line, sample, speaker, take } from "./dubbingTestKit";
import { libraryReference, linkReferenceToLibrary, nameFromLibraryVoice, namesFromLibraryLinks } from "./libraryLinks";
import { clearLineTake, setLineApproved, setLineExcluded, setLineTranslation, useChosenReference, useShorterWording } from "./lineEdits";
import type { DubbingProject, DubbingSegment } from "./project";
import type { LibraryVoice } from "../voices/voiceLibraryClient";

const T = 50;
const withLine = (fields: Partial<DubbingSegment>) => dubProject({ segments: [line("a", 0, 2, fields), line("b", 2, 4)] });
const lineA = (project: DubbingProject) => project.segments[0];

describe("line edits", () => {
  const spoken = { generation: take(), translatedText: "Hallo" };
  test.each<[string, Partial<DubbingSegment>, (p: DubbingProject) => DubbingProject, Partial<DubbingSegment> | null]>([
    ["a new translation", {}, (p) => setLineTranslation(p, "a", "Neu", T), { translatedText: "Neu" }],
    ["the same translation", { translatedText: "Gleich" }, (p) => setLineTranslation(p, "a", "Gleich", T), null],
    ["a translation of an unknown line", {}, (p) => setLineTranslation(p, "zz", "Neu", T), null],
    [
      "a shorter wording swapped with the translation, blank ones dropped",
      { translatedText: "Lang", translationAlternatives: ["Kurz", "  "] },
      (p) => useShorterWording(p, "a", 0, T),
      { translatedText: "Kurz", translationAlternatives: ["Lang"] },
    ],
    ["a wording index past the end", { translationAlternatives: ["Kurz"] }, (p) => useShorterWording(p, "a", 3, T), null],
    ["approval with audio", spoken, (p) => setLineApproved(p, "a", true, T), { approved: true }],
    ["approval without audio is refused", {}, (p) => setLineApproved(p, "a", true, T), null],
    ["leaving a line out", {}, (p) => setLineExcluded(p, "a", true, T), { excluded: true }],
    ["taking it back in marks it reviewed", { excluded: true }, (p) => setLineExcluded(p, "a", false, T), { excluded: undefined, soundReviewed: true }],
    ["including a line already in", {}, (p) => setLineExcluded(p, "a", false, T), null],
    ["clearing an approved take", { ...spoken, approved: true, lastFailure: "x" }, (p) => clearLineTake(p, "a", T), { generation: null, approved: false, lastFailure: null }],
    ["clearing a failure alone", { lastFailure: "x" }, (p) => clearLineTake(p, "a", T), { lastFailure: null }],
    ["clearing a line with nothing to clear", {}, (p) => clearLineTake(p, "a", T), null],
  ])("%s", (_name, fields, edit, expected) => {
    const before = withLine(fields);
    const after = edit(before);
    if (expected === null) {
      expect(after).toBe(before);
      return;
    }
    expect(after.updatedAt).toBe(T);
    // toEqual reads an undefined field as absent: "excluded: undefined" means the field is gone.
    expect(lineA(after)).toEqual({ ...lineA(before), ...expected });
    expect(after.segments[1]).toBe(before.segments[1]);
  });

  test("a chosen sample replaces the speaker's current one and leaves the others", () => {
    const project = dubProject({
      speakers: [speaker("s1", { referenceId: "old" }), speaker("s2", { referenceId: "other" })],
      references: [sample("old", "s1", "auto"), sample("other", "s2", "auto")],
    });
    const chosen = useChosenReference(project, sample("new", "s1", "auto"), T);
    expect(chosen.references.map((r) => [r.id, r.source])).toEqual([["other", "auto"], ["new", "user"]]);
    expect(chosen.speakers.map((s) => s.referenceId)).toEqual(["new", "other"]);
    expect(useChosenReference(project, sample("new", "gone", "user"), T)).toBe(project);
  });
});

const voice = (name: string): LibraryVoice =>
  ({ id: "v1", name, notes: "", origin: "own", speakingSample: "h2", samples: [{ hash: "h2", durationSec: 6.5, label: "", addedAt: 1, path: "/lib/h2.wav" }], createdAt: 1, updatedAt: 1 });

describe("library names and links", () => {
  const linked = (fields: Parameters<typeof speaker>[1], link = { voiceId: "v1", sampleHash: "h1", name: "Anna" }) =>
    dubProject({ speakers: [speaker("s1", { referenceId: "r1", ...fields })], references: [sample("r1", "s1", "user", [0, 5], { library: link })] });

  test.each<[string, Parameters<typeof speaker>[1], string | undefined]>([
    ["a speaker without a name takes the voice's", {}, "Anna"],
    ["a blank name counts as none", { characterName: "  " }, "Anna"],
    ["a user-given name stays", { characterName: "Boss" }, "Boss"],
    ["a cleared name is not refilled", { nameCleared: true }, undefined],
  ])("on opening: %s", (_name, fields, expected) => {
    expect(namesFromLibraryLinks(linked(fields), T).speakers[0].characterName).toBe(expected);
  });

  test("a library voice's sample as a reference, and the name taken from it drops the cleared mark", () => {
    const reference = libraryReference("s1", voice("Anna"), voice("Anna").samples[0], "r9", "/p/references/s1/r9.wav");
    expect(reference).toMatchObject({ sourceStartSec: 0, sourceEndSec: 6.5, parts: [{ startSec: 0, endSec: 6.5 }], warnings: [], library: { voiceId: "v1", sampleHash: "h2", name: "Anna" } });
    const named = nameFromLibraryVoice(linked({ nameCleared: true }), "s1", " Anna ", T);
    expect(named.speakers[0]).toEqual({ id: "s1", referenceId: "r1", characterName: "Anna" });
    const project = linked({});
    expect(nameFromLibraryVoice(project, "s1", "   ", T)).toBe(project);
  });

  test("linking a sample changes it only when the link differs", () => {
    const project = linked({});
    expect(linkReferenceToLibrary(project, "r1", { voiceId: "v1", sampleHash: "h1", name: "Anna" }, T)).toBe(project);
    expect(linkReferenceToLibrary(project, "nope", { voiceId: "v1", sampleHash: "h3", name: "Anna" }, T)).toBe(project);
    expect(linkReferenceToLibrary(project, "r1", { voiceId: "v1", sampleHash: "h3", name: "Anna" }, T).references[0].library?.sampleHash).toBe("h3");
  });
});
