// The states of a 5,000-line project as the project screen computes them after every change:
// the first time (every line hashed) and after one line's text changed (one line hashed, the
// rest from the memo). Not part of the test run: `npx vitest bench --run dubbing/lineStates.bench.ts`.
import { bench, describe } from "vitest";
import { dubProject, line, sample, speaker } from "./dubbingTestKit";
import { lineFingerprint, lineStates, type GenerationContext } from "./generation";
import type { DubbingProject } from "./project";

const LINES = 5000;
const SPEAKERS = 8;

const context: GenerationContext = {
  engineId: "chatterbox",
  engineVersion: "1.2",
  settings: {},
  referenceIdentity: Object.fromEntries(Array.from({ length: SPEAKERS }, (_, i) => [`r${i}`, `${1000 + i}:1766000000000`])),
};

function generatedProject(): DubbingProject {
  const base = dubProject({
    speakers: Array.from({ length: SPEAKERS }, (_, i) => speaker(`s${i}`, { referenceId: `r${i}` })),
    references: Array.from({ length: SPEAKERS }, (_, i) => sample(`r${i}`, `s${i}`, "auto")),
    segments: Array.from({ length: LINES }, (_, i) =>
      line(`l${i}`, i * 2, i * 2 + 1.8, { translatedText: `Das ist Zeile ${i}, gesprochen von jemandem.`, speakerId: `s${i % SPEAKERS}` }),
    ),
  });
  // Two thirds spoken under the current context, so states mix "generated", "needs-review" and "ready".
  return {
    ...base,
    segments: base.segments.map((l, i) =>
      i % 3 === 2 ? l : { ...l, generation: { fingerprint: lineFingerprint(base, l, context), audioPath: `/p/${l.id}.wav`, durationSec: i % 3 === 0 ? 1.5 : 2.4, sha256: "x", engine: "chatterbox", engineVersion: "1.2", createdAt: 1 } },
    ),
  };
}

const project = generatedProject();
let round = 0;

describe(`lineStates of ${LINES} lines`, () => {
  bench("first (a new context: every line hashed)", () => {
    lineStates(project, { ...context });
  });

  bench("after one edit (one line hashed)", () => {
    round += 1;
    const edited = { ...project, segments: project.segments.map((l, i) => (i === 2500 ? { ...l, translatedText: `Geändert ${round}` } : l)) };
    lineStates(edited, context);
  });
});
