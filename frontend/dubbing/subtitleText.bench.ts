// The sound clean-up (run by the project screen on every change) and the naming of speakers
// from subtitle tags on a generated 3,000-line project. Not part of the test run:
// `npx vitest bench --run dubbing/subtitleText.bench.ts`.
import { bench, describe } from "vitest";
import { dubProject, line, speaker } from "./dubbingTestKit";
import type { DubbingProject } from "./project";
import { cleanSoundDescriptions } from "./soundDescriptions";
import { applySubtitleNames } from "./speakerNames";

const LINES = 3000;
const NAMES = ["ANNA", "BEN", "CARL", "DORA", "EMIL", "FRIEDA", "GUS", "HANNA"];
const TEXTS = [
  (name: string) => `[${name}] We have to leave before the storm comes.`,
  () => "(sighs) I know. (laughs)",
  (name: string) => `- ${name}: Go!\n- Right behind you.`,
  () => "♪ la la la ♪",
  () => "Nobody said it would be easy, but here we are.",
  () => "[DOOR SLAMS]",
];

function generatedProject(): DubbingProject {
  const segments = Array.from({ length: LINES }, (_, i) => {
    const name = NAMES[i % NAMES.length];
    return line(`l${i}`, i * 2, i * 2 + 1.8, {
      sourceText: TEXTS[i % TEXTS.length](name),
      translatedText: i % 3 === 0 ? "(seufzt) Ich weiß." : "",
      speakerTag: i % 2 === 0 ? name : undefined,
      speakerId: `speaker_00${(i * 7) % 6 + 1}`,
      speakerConfidence: 0.8,
    });
  });
  return dubProject({ segments, speakers: Array.from({ length: 6 }, (_, i) => speaker(`speaker_00${i + 1}`)), speakerCounter: 6 });
}

const project = generatedProject();
const cleanProject = cleanSoundDescriptions(project, 1).project;

describe(`${LINES}-line project`, () => {
  bench("cleanSoundDescriptions", () => {
    const { cleaned } = cleanSoundDescriptions(project, 1);
    if (cleaned === 0) throw new Error("nothing was cleaned");
  });

  bench("cleanSoundDescriptions, nothing left to clean", () => {
    if (cleanSoundDescriptions(cleanProject, 2).project !== cleanProject) throw new Error("a clean project changed");
  });

  bench("applySubtitleNames", () => {
    const { project: named } = applySubtitleNames(project, "en", 1);
    if (named === project) throw new Error("no name was applied");
  });
});
