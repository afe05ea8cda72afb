// The results of the current workflow run: its status and progress, every file with every
// step, the log and the saved files, with Stop, "Retry unfinished" and "Export results".
import { memo, useCallback, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { Badge, Button, Icon, IconButton, LinkButton, Notice, ProgressBar, cx, fileName, showMessage } from "../../shell/kit";
import { revealInFileManager } from "../../media/mediaCommands";
import type { ActionRegistry } from "../model/actionRegistry";
import { exportRunResults, type ExportableRun } from "../run/exportResults";
import { stepOrder } from "../model/graph";
import { resultStepTitle } from "../run/resultReport";
import {
  EXPORT_TOOLTIP,
  JOB_FILTERS,
  LEFT_AS_IT_WAS,
  NOTHING_LOGGED,
  NOTHING_SAVED,
  NO_FILES_IN_VIEW,
  NO_RUN_TEXT,
  PAGE_SIZE,
  RESULTS_TABS,
  RETRY_TOOLTIP,
  SAVED_ICONS,
  TASK_ICONS,
  countsLine,
  currentStep,
  filesProgress,
  jobSteps,
  jobStatusView,
  jobsInFilter,
  logLine,
  moreLabel,
  runStatusView,
  sameJob,
  skippedFiles,
  skippedInputsTitle,
  stepsLine,
  succeededLine,
  tabCounts,
  tabLabel,
  type JobFilter,
  type ResultsTab,
} from "../run/resultsView";
import type { JobState, RunSnapshot, TaskState } from "../run/runTypes";
import type { WorkflowNode } from "../model/types";
import { ValuePreview } from "./ValuePreview";

/** What the panel reads of the run controller and asks of it. */
export interface RunResultsSource extends ExportableRun {
  subscribe(listener: () => void): () => void;
  cancel(): void;
  canRetry(workflowId: string): boolean;
  belongsTo(workflowId: string | null): boolean;
}

export interface RunResultsPanelProps {
  run: RunResultsSource;
  registry: ActionRegistry;
  /** The workflow open on the screen: its steps can be chosen from its own run's results. */
  openWorkflowId: string | null;
  onSelectStep?: (nodeId: string) => void;
  /** The screen's way of starting a run ("Retry unfinished" asks for a retry). */
  onRun: (options: { retryUnfinished: boolean }) => void;
}

export function RunResultsPanel(props: RunResultsPanelProps) {
  const { run } = props;
  const subscribe = useCallback((listener: () => void) => run.subscribe(listener), [run]);
  const getSnapshot = useCallback(() => run.getSnapshot(), [run]);
  const snapshot = useSyncExternalStore(subscribe, getSnapshot);
  if (!snapshot) return <p className="p-4 text-sm text-slate-500 dark:text-slate-400">{NO_RUN_TEXT}</p>;
  // A new run starts with fresh tabs, filters and pages.
  return <RunResults key={snapshot.runId} snapshot={snapshot} {...props} />;
}

interface RunResultsProps extends RunResultsPanelProps {
  snapshot: RunSnapshot;
}

function RunResults({ snapshot, run, registry, openWorkflowId, onSelectStep, onRun }: RunResultsProps) {
  const [tab, setTab] = useState<ResultsTab>("files");
  const [filter, setFilter] = useState<JobFilter>("all");
  const [limit, setLimit] = useState(PAGE_SIZE);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [exporting, setExporting] = useState(false);

  const definition = run.getRunDefinition();
  const order = useMemo(() => (definition ? stepOrder(definition) : []), [definition]);
  const titles = useMemo(() => new Map(order.map((node) => [node.id, resultStepTitle(node, registry)])), [order, registry]);
  const labels = useMemo(() => new Map(snapshot.jobs.map((job) => [job.key, job.label])), [snapshot.jobs]);
  const skipped = useMemo(() => skippedFiles(snapshot), [snapshot]);

  // Rows keep their callbacks from one snapshot to the next, so only changed files re-render.
  const selectRef = useRef(onSelectStep);
  selectRef.current = onSelectStep;
  const selectStep = useCallback((nodeId: string) => selectRef.current?.(nodeId), []);
  const toggle = useCallback((key: string) => {
    setExpanded((previous) => {
      const next = new Set(previous);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, []);

  const chooseFilter = (next: JobFilter) => {
    setFilter(next);
    setLimit(PAGE_SIZE);
  };

  const exportResults = async () => {
    setExporting(true);
    try {
      await exportRunResults(run, registry);
    } finally {
      setExporting(false);
    }
  };

  const status = runStatusView(snapshot);
  const running = snapshot.status === "running";
  const counts = tabCounts(snapshot);
  const hasJobs = snapshot.jobs.length > 0;
  const progress = filesProgress(snapshot.counts);
  const selectable = onSelectStep !== undefined && run.belongsTo(openWorkflowId);
  const canRetry = openWorkflowId !== null && run.canRetry(openWorkflowId);

  return (
    <div className="flex flex-col gap-3" data-testid="run-results">
      <div className="flex flex-wrap items-center gap-2">
        <span data-testid="run-status">
          <Badge tone={status.tone} dot>
            {status.word}
          </Badge>
        </span>
        {hasJobs && <span className="text-sm text-slate-600 dark:text-slate-300">{countsLine(snapshot.counts, skipped.size)}</span>}
        <div className="ml-auto flex flex-wrap items-center gap-2">
          {hasJobs && (
            <Button icon="download" title={EXPORT_TOOLTIP} loading={exporting} onClick={() => void exportResults()}>
              Export results
            </Button>
          )}
          {running && (
            <Button icon="stop" variant="danger" onClick={() => run.cancel()}>
              Stop
            </Button>
          )}
          {canRetry && (
            <Button icon="replay" title={RETRY_TOOLTIP} onClick={() => onRun({ retryUnfinished: true })}>
              Retry unfinished
            </Button>
          )}
        </div>
      </div>
      {hasJobs && <ProgressBar value={progress.percent} label={progress.label} />}
      {snapshot.error !== null && <Notice tone="danger">{snapshot.error}</Notice>}

      <div role="tablist" className="flex gap-1 border-b border-slate-200 dark:border-slate-700">
        {RESULTS_TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={cx(
              "-mb-px border-b-2 px-3 py-1.5 text-sm font-medium",
              tab === id ? "border-blue-600 text-blue-700 dark:text-blue-300" : "border-transparent text-slate-600 hover:text-slate-900 dark:text-slate-300",
            )}
          >
            {tabLabel(label, counts[id])}
          </button>
        ))}
      </div>

      <div role="tabpanel">
        {tab === "files" && (
          <FilesTab
            snapshot={snapshot}
            filter={filter}
            limit={limit}
            onFilter={chooseFilter}
            onMore={() => setLimit((current) => current + PAGE_SIZE)}
            rowProps={{ order, titles, run, selectable, onSelectStep: selectStep, onToggle: toggle }}
            expanded={expanded}
            skipped={skipped}
          />
        )}
        {tab === "log" && <LogTab snapshot={snapshot} labels={labels} />}
        {tab === "saved" && <SavedTab snapshot={snapshot} />}
      </div>
    </div>
  );
}

// ---- Files ----

interface SharedRowProps {
  order: readonly WorkflowNode[];
  titles: ReadonlyMap<string, string>;
  run: RunResultsSource;
  selectable: boolean;
  onSelectStep: (nodeId: string) => void;
  onToggle: (key: string) => void;
}

interface FilesTabProps {
  snapshot: RunSnapshot;
  filter: JobFilter;
  limit: number;
  onFilter: (filter: JobFilter) => void;
  onMore: () => void;
  rowProps: SharedRowProps;
  expanded: ReadonlySet<string>;
  /** Files that wrote nothing, with the reason. */
  skipped: ReadonlyMap<string, string>;
}

function FilesTab({ snapshot, filter, limit, onFilter, onMore, rowProps, expanded, skipped }: FilesTabProps) {
  const jobs = useMemo(() => jobsInFilter(snapshot.jobs, filter), [snapshot.jobs, filter]);
  const more = moreLabel(Math.min(limit, jobs.length), jobs.length);
  return (
    <div className="flex flex-col gap-2">
      {snapshot.skippedInputs.length > 0 && (
        <details className="text-sm">
          <summary className="cursor-pointer text-amber-700 dark:text-amber-300">{skippedInputsTitle(snapshot.skippedInputs.length)}</summary>
          <ul className="mt-1 pl-4">
            {snapshot.skippedInputs.map((entry, index) => (
              <li key={index}>
                {fileName(entry.path)} — {entry.reason}
              </li>
            ))}
          </ul>
        </details>
      )}
      <div role="group" aria-label="Show files" className="flex flex-wrap gap-1">
        {JOB_FILTERS.map(({ id, label }) => (
          <Button key={id} size="xs" variant={filter === id ? "primary" : "ghost"} aria-pressed={filter === id} onClick={() => onFilter(id)}>
            {label}
          </Button>
        ))}
      </div>
      {jobs.length === 0 ? (
        <p className="text-sm text-slate-500 dark:text-slate-400">{NO_FILES_IN_VIEW}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-slate-200 dark:divide-slate-700">
          {jobs.slice(0, limit).map((job) => (
            <JobRow key={job.key} job={job} skippedBecause={skipped.get(job.key)} expanded={expanded.has(job.key)} {...rowProps} />
          ))}
        </ul>
      )}
      {more !== null && (
        <Button variant="ghost" onClick={onMore}>
          {more}
        </Button>
      )}
    </div>
  );
}

interface JobRowProps extends SharedRowProps {
  job: JobState;
  skippedBecause: string | undefined;
  expanded: boolean;
}

function sameRow(a: JobRowProps, b: JobRowProps): boolean {
  return (
    sameJob(a.job, b.job) &&
    a.skippedBecause === b.skippedBecause &&
    a.expanded === b.expanded &&
    a.selectable === b.selectable &&
    a.order === b.order &&
    a.titles === b.titles &&
    a.run === b.run &&
    a.onSelectStep === b.onSelectStep &&
    a.onToggle === b.onToggle
  );
}

const JobRow = memo(function JobRow({ job, skippedBecause, expanded, order, titles, run, selectable, onSelectStep, onToggle }: JobRowProps) {
  const steps = jobSteps(job, order);
  const current = currentStep(steps);
  const view = jobStatusView(job, skippedBecause);
  const titleOf = (node: WorkflowNode) => titles.get(node.id) ?? node.id;
  let currentText = current ? titleOf(current.node) : "";
  if (current?.task.status === "running" && current.task.message) currentText += ` — ${current.task.message}`;
  if (skippedBecause !== undefined) currentText += ` — ${skippedBecause}`;
  return (
    <li className="py-1.5" data-testid="job-row">
      <div className="flex items-center gap-2 text-sm">
        <IconButton
          icon={expanded ? "expand_more" : "chevron_right"}
          label={`${expanded ? "Hide" : "Show"} the steps of ${job.label}`}
          aria-expanded={expanded}
          size="sm"
          onClick={() => onToggle(job.key)}
        />
        <span className="min-w-0 truncate font-medium" title={job.sourcePath}>
          {job.label}
        </span>
        <span className="min-w-0 flex-1 truncate text-slate-500 dark:text-slate-400">{currentText}</span>
        <span className="tabular-nums text-xs text-slate-500 dark:text-slate-400">{stepsLine(job)}</span>
        <Badge tone={view.tone}>{view.word}</Badge>
      </div>
      {expanded && (
        <ul className="mt-1 flex flex-col gap-1 pl-8">
          {steps.map(({ node, task }) => (
            <StepRow
              key={node.id}
              jobKey={job.key}
              nodeId={node.id}
              title={titleOf(node)}
              task={task}
              run={run}
              onSelect={selectable ? onSelectStep : undefined}
            />
          ))}
        </ul>
      )}
    </li>
  );
}, sameRow);

interface StepRowProps {
  jobKey: string;
  nodeId: string;
  title: string;
  task: TaskState;
  run: RunResultsSource;
  onSelect?: (nodeId: string) => void;
}

function StepRow({ jobKey, nodeId, title, task, run, onSelect }: StepRowProps) {
  const [showResult, setShowResult] = useState(false);
  const running = task.status === "running";
  const detail = task.status === "succeeded" ? succeededLine(task) : null;
  return (
    <li className="text-sm" data-testid="step-row">
      <div className="flex items-center gap-2">
        <Icon name={TASK_ICONS[task.status]} spin={running} className="text-[18px] text-slate-500" />
        {onSelect ? (
          <LinkButton className="text-left" onClick={() => onSelect(nodeId)}>
            {title}
          </LinkButton>
        ) : (
          <span>{title}</span>
        )}
      </div>
      <div className="pl-7">
        {running && <ProgressBar value={(task.progress ?? 0) * 100} indeterminate={task.progress === null} label={task.message ?? undefined} />}
        {task.status === "succeeded" && (
          <div className="flex flex-wrap items-center gap-2 text-slate-600 dark:text-slate-300">
            {detail !== null && <span>{detail}</span>}
            <LinkButton onClick={() => setShowResult((shown) => !shown)}>{showResult ? "Hide result" : "Show result"}</LinkButton>
          </div>
        )}
        {task.status === "succeeded" && showResult && <ValuePreview outputs={run.valueOf(jobKey, nodeId)} />}
        {task.status === "failed" && task.error !== null && <p className="text-red-700 dark:text-red-300">{task.error}</p>}
        {(task.status === "skipped" || task.status === "cancelled") && task.skippedBecause !== null && (
          <p className="text-slate-500 dark:text-slate-400">{task.skippedBecause}</p>
        )}
      </div>
    </li>
  );
}

// ---- Log ----

const LOG_TONE = { info: undefined, warn: "text-amber-700 dark:text-amber-300", error: "text-red-700 dark:text-red-300" } as const;

function LogTab({ snapshot, labels }: { snapshot: RunSnapshot; labels: ReadonlyMap<string, string> }) {
  if (snapshot.logs.length === 0) return <p className="text-sm text-slate-500 dark:text-slate-400">{NOTHING_LOGGED}</p>;
  return (
    <ol className="flex flex-col gap-0.5 font-mono text-xs">
      {snapshot.logs.map((entry, index) => {
        const line = logLine(entry, labels);
        return (
          <li key={index} className={LOG_TONE[entry.level]} data-level={entry.level}>
            <span className="tabular-nums text-slate-500">{line.time}</span>{" "}
            {line.label !== null && (
              <>
                <strong>{line.label}</strong>:{" "}
              </>
            )}
            {line.message}
          </li>
        );
      })}
    </ol>
  );
}

// ---- Saved files ----

async function reveal(path: string): Promise<void> {
  try {
    await revealInFileManager(path);
  } catch (error) {
    await showMessage("Could not open the folder", failureText(error), "error");
  }
}

function SavedTab({ snapshot }: { snapshot: RunSnapshot }) {
  if (snapshot.outputs.length === 0) return <p className="text-sm text-slate-500 dark:text-slate-400">{NOTHING_SAVED}</p>;
  return (
    <ul className="flex flex-col gap-2">
      {snapshot.outputs.map((output, index) => {
        const name = fileName(output.path);
        return (
          <li key={index} className="flex items-center gap-2 text-sm" data-testid="saved-file">
            <Icon name={SAVED_ICONS[output.kind]} className="text-[20px] text-slate-500" />
            <div className="min-w-0 flex-1">
              <div className="truncate font-medium">{name}</div>
              <div className="truncate text-xs text-slate-500 dark:text-slate-400">
                {output.skipped ? LEFT_AS_IT_WAS : ""}
                {output.path}
              </div>
            </div>
            <IconButton icon="folder_open" label={`Show ${name} in the file manager`} onClick={() => void reveal(output.path)} />
          </li>
        );
      })}
    </ul>
  );
}
