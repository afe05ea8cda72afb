// AI Clean Up: the AI corrects one subtitle file (errors only, or smoother or tighter
// phrasing too); the result is reviewed and saved in the one-file tool frame.
import { useId, useState } from "react";
import { Button, ChoiceTile, Field, Notice, ProgressBar, TextInput } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { SubtitleToolFrame } from "../tools/SubtitleToolFrame";
import { createBlockToolDocument } from "../tools/toolDocument";
import { useToolDocument } from "../tools/useToolDocument";
import { useToolRun } from "../../shell/useToolRun";
import {
  AI_CLEANUP_FAILED_TITLE,
  AI_CLEANUP_GOALS,
  AiCleanUp,
  contextHintHelp,
  failedNotice,
  fileLanguage,
  goalHint,
  runPercent,
  stoppedText,
  type AiCleanupResult,
} from "./aiCleanUp";
import { retryLine } from "./aiMessages";
import { BatchSettings } from "./BatchSettings";

export function AiCleanUpScreen() {
  const [document, { opened, path, fileName }] = useToolDocument(createBlockToolDocument);
  const run = useToolRun<AiCleanupResult>(opened, AI_CLEANUP_FAILED_TITLE);
  const [cleanup] = useState(() => new AiCleanUp(run.controller));
  const { goals, contextHint, batch, progress } = useStore(cleanup);
  const { result, isRunning } = run;
  const hintId = useId();
  const source = { blocks: opened, path, fileName };

  let action;
  if (isRunning) {
    action = (
      <Button variant="danger" icon="stop" onClick={() => cleanup.stop()}>
        {`Stop · ${runPercent(progress.current, progress.total)}%`}
      </Button>
    );
  } else {
    action = (
      <Button variant={result !== null ? "secondary" : "primary"} icon="auto_awesome" disabled={!cleanup.canStart(source)} onClick={() => void cleanup.start(source)}>
        {result !== null ? "Run again" : "Start AI clean up"}
      </Button>
    );
  }

  let notice = null;
  if (result?.stoppedAt !== undefined) {
    notice = (
      <Notice tone={result.stopReason === undefined ? "info" : "warning"} title="Stopped">
        {stoppedText(result.stoppedAt, result.blocks.length, result.stopReason)}
      </Notice>
    );
  } else if (result !== null && result.failed > 0) {
    const { title, text } = failedNotice(result.gaps ?? { numbers: [], reasons: [] });
    notice = (
      <Notice tone="warning" title={title}>
        {text}
      </Notice>
    );
  }

  const controls = (
    <div className="flex flex-col gap-4">
      <Field label="What to do" hint={goalHint(goals)}>
        <div className="grid grid-cols-3 gap-2">
          {AI_CLEANUP_GOALS.map((info) => (
            <ChoiceTile key={info.goal} icon={info.icon} selected={goals.includes(info.goal)} disabled={isRunning} onClick={() => cleanup.toggleGoal(info.goal)}>
              {info.label}
            </ChoiceTile>
          ))}
        </div>
      </Field>
      <Field
        label={
          <>
            Context hint <span className="font-normal text-slate-400">(optional)</span>
          </>
        }
        htmlFor={hintId}
        hint={contextHintHelp(fileLanguage(path))}
      >
        <TextInput
          id={hintId}
          value={contextHint}
          placeholder="e.g. Breaking Bad, Game of Thrones season 2…"
          disabled={isRunning}
          onChange={(event) => cleanup.setContextHint(event.target.value)}
        />
      </Field>
      <BatchSettings value={batch} onChange={(value) => cleanup.setBatch(value)} disabled={isRunning} />
      {isRunning && (
        <div className="flex flex-col gap-2">
          <ProgressBar value={progress.total > 0 ? (progress.current / progress.total) * 100 : 0} label={`Subtitles ${progress.current} / ${progress.total}`} />
          <ProgressBar
            value={progress.totalBatches > 0 ? (progress.batchesCompleted / progress.totalBatches) * 100 : 0}
            label={`Batches ${progress.batchesCompleted} / ${progress.totalBatches}`}
          />
          {progress.retrying && <div className="text-xs text-amber-700 dark:text-amber-400">{retryLine(progress.retrying)}</div>}
        </div>
      )}
    </div>
  );

  return (
    <SubtitleToolFrame
      title="AI Clean Up"
      subtitle="Fix grammar, spelling and speech-recognition errors with AI"
      icon="auto_awesome"
      emptyText="Open an SRT, VTT or ASS file to have AI correct its grammar, spelling and misheard names — and, if you like, smooth or tighten its phrasing. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      action={<div className="mt-4">{action}</div>}
      notice={notice}
      result={result?.blocks ?? null}
    />
  );
}
