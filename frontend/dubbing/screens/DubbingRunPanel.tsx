// A run of the project as the screen shows it: its stages and progress while it works, its
// warnings, and how it ended, with the way to the saved video.
import { cx, Notice, ProgressBar, Button } from "../../shell/kit";
import { revealInFileManager } from "../../media/mediaCommands";
import type { DubbingRun } from "../run/runState";
import { runProgressView } from "../views";

const DOT = { pending: "bg-slate-300 dark:bg-slate-600", running: "bg-blue-500", done: "bg-emerald-500" } as const;

function progressLabel(run: DubbingRun, label: string, detail: string | null): string {
  if (run.status === "stopping") return "Stopping…";
  return [label, detail].filter((part) => part).join(" · ") || "Working…";
}

export function DubbingRunPanel({ run, onDismiss }: { run: DubbingRun | null; onDismiss: () => void }) {
  if (!run) return null;
  const view = runProgressView(run);
  const working = run.status === "running" || run.status === "stopping";
  return (
    <section aria-label="Dubbing run" className="flex shrink-0 flex-col gap-2 border-b border-slate-200 px-5 py-3 dark:border-slate-800">
      {(working || run.status === "finished") && (
        <ol className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-slate-600 dark:text-slate-300">
          {view.stages.map(({ stage, label, status }) => (
            <li key={stage} className="flex items-center gap-1.5" data-status={status}>
              <span className={cx("h-2 w-2 rounded-full", DOT[status])} aria-hidden />
              <span className={cx(status === "running" && "font-semibold text-slate-900 dark:text-slate-100")}>{label}</span>
            </li>
          ))}
        </ol>
      )}
      {working && (
        <ProgressBar indeterminate={view.fraction === null} value={(view.fraction ?? 0) * 100} label={progressLabel(run, view.label, view.detail)} />
      )}
      {run.warnings.map((warning, i) => (
        <Notice key={i} tone="warning">
          {warning}
        </Notice>
      ))}
      {run.status === "failed" && run.error && (
        <Notice tone="danger" title="The dub stopped" onDismiss={onDismiss}>
          {run.error} Everything finished so far is saved: dubbing again carries on from here.
        </Notice>
      )}
      {run.status === "stopped" && (
        <Notice tone="neutral" title="Stopped" onDismiss={onDismiss}>
          Everything finished so far is saved. Dub again to carry on.
        </Notice>
      )}
      {run.status === "finished" && run.exportedPath && (
        <Notice
          tone="success"
          title="Dubbed video saved"
          onDismiss={onDismiss}
          action={
            <Button size="xs" icon="open_in_new" onClick={() => void revealInFileManager(run.exportedPath as string)}>
              Show in folder
            </Button>
          }
        >
          <span className="break-all">{run.exportedPath}</span>
        </Notice>
      )}
      {run.status === "finished" && !run.exportedPath && (
        <Notice tone="success" title="Dub ready" onDismiss={onDismiss}>
          Listen through the lines, regenerate any that sound wrong, then choose Export.
        </Notice>
      )}
    </section>
  );
}
