// The facts of a speech engine as a two-column list: timing, languages, who picks the
// language, the hardware it runs on and, when known, the size of its download.
import { formatBytes } from "../shell/kit";
import type { SpeechEngine } from "./catalogues";
import { usePlatform, type OsName } from "./platform";
import { whisperBuildOptions } from "./whisperBuild";

/**
 * What the engine runs on here: its catalogue text, except that an engine able to use the
 * graphics card runs on the CPU only where this build offers no graphics-card version of it.
 */
export function engineHardware(engine: SpeechEngine, os: OsName | null): string {
  if (!engine.usesGpu || os === null || os === "unknown") return engine.hardware;
  return whisperBuildOptions(os).some((option) => option.value !== "cpu") ? engine.hardware : "CPU only";
}

export function engineFacts(engine: SpeechEngine, os: OsName | null = null): [string, string][] {
  const facts: [string, string][] = [
    ["Timing", engine.timing === "word" ? "To the word" : "Per stretch of speech"],
    ["Languages", engine.languages],
    ["Language choice", engine.chooseLanguage ? "You choose it" : "Detected for you"],
    ["Runs on", engineHardware(engine, os)],
  ];
  if (engine.installBytes !== null) facts.push(["Download", `about ${formatBytes(engine.installBytes)}`]);
  return facts;
}

export function EngineFacts({ engine }: { engine: SpeechEngine }) {
  const os = usePlatform()?.os ?? null;
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      {engineFacts(engine, os).map(([term, value]) => (
        <div key={term} className="contents">
          <dt className="text-slate-500 dark:text-slate-400">{term}</dt>
          <dd className="text-slate-800 dark:text-slate-200">{value}</dd>
        </div>
      ))}
    </dl>
  );
}
