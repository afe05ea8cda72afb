// The preview of what a step produced for one file: a block per value.
import type { StepOutputs } from "../model/actionTypes";
import { NOTHING_KEPT, previewOutputs, shownLines } from "../model/valuePreview";

export function ValuePreview({ outputs }: { outputs: StepOutputs | undefined }) {
  const blocks = previewOutputs(outputs);
  if (blocks.length === 0) return <p className="text-sm text-slate-500 dark:text-slate-400">{NOTHING_KEPT}</p>;
  return (
    <div className="flex flex-col gap-2" data-testid="value-preview">
      {blocks.map((block, index) => (
        <section key={index} className="rounded-md border border-slate-200 bg-slate-50 p-2 text-xs dark:border-slate-700 dark:bg-slate-800/60">
          <h4 className="mb-1 font-semibold">{block.title}</h4>
          <ul className="font-mono whitespace-pre-wrap break-all text-slate-700 dark:text-slate-200">
            {shownLines(block).map((line, lineIndex) => (
              <li key={lineIndex}>{line}</li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
