// Sync: lines the opened subtitle up with its video's audio, or with a subtitle that is already
// in sync; the re-timed subtitles are shown and saved by the tools' frame.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { missingToolNotice } from "../dependencies/dependencyCards";
import { useDependencies } from "../dependencies/useDependencies";
import { Button, DropdownSelect, Field, Notice, ProgressBar } from "../shell/kit";
import { useStore } from "../shell/store";
import { SyncOptionsEditor } from "../workflows/screen/settings/SyncOptionsEditor";
import type { SubtitleBlock } from "../subtitles/subtitleBlock";
import { SubtitleToolFrame } from "../subtitles/tools/SubtitleToolFrame";
import { createBlockToolDocument } from "../subtitles/tools/toolDocument";
import { useToolDocument } from "../subtitles/tools/useToolDocument";
import { useToolRun } from "../subtitles/tools/useToolRun";
import { nothingToSyncNotice, SYNC_FAILED_TITLE, syncEntries, SyncTool, videoHint } from "./syncTool";

export function SyncToolScreen() {
  const [document, { opened, path, fileName }] = useToolDocument(createBlockToolDocument);
  const run = useToolRun<SubtitleBlock[]>(opened, SYNC_FAILED_TITLE);
  const [tool] = useState(() => new SyncTool(run.controller));
  const state = useStore(tool);
  const { result, isRunning } = run;
  const entries = syncEntries(state);
  const source = { blocks: opened, path, fileName };
  const navigate = useNavigate();
  // Without ffsubsync nothing can be synced: said before anything else, in its card's words.
  const missingEngine = missingToolNotice("ffsubsync", useDependencies().dependencies);

  useEffect(() => {
    void tool.documentChanged(path);
  }, [tool, path]);

  const busy = isRunning || state.looking;
  const percent = Math.round(state.progress.percentage);
  const action = isRunning ? (
    <div className="mt-4 flex flex-col gap-3">
      <ProgressBar value={state.progress.percentage} label={state.progress.message} />
      <div>
        <Button variant="danger" icon="stop" onClick={() => tool.stop()}>
          {`Stop · ${percent}%`}
        </Button>
      </div>
    </div>
  ) : (
    <div className="mt-4">
      <Button variant={result !== null ? "secondary" : "primary"} icon="sync" disabled={missingEngine !== null || !tool.canStart(source)} onClick={() => void tool.start(source)}>
        {result !== null ? "Sync again" : "Start sync"}
      </Button>
    </div>
  );

  const controls = (
    <div className="flex flex-col gap-4">
      <Field label="Sync against" hint={videoHint(state)}>
        <div className="flex flex-wrap items-center gap-2">
          {entries.length > 0 && (
            <div className="min-w-64 flex-1">
              <DropdownSelect
                label="Sync against"
                placeholder="Choose what to sync against"
                value={state.selection === "" ? null : state.selection}
                options={entries}
                disabled={busy}
                onChange={(value) => tool.select(value)}
              />
            </div>
          )}
          <Button icon="video_file" disabled={busy} onClick={() => void tool.chooseVideo()}>
            {state.video ? "Other video…" : "Choose video…"}
          </Button>
          <Button icon="subtitles" disabled={busy} onClick={() => void tool.chooseReferenceFile()}>
            Subtitle file…
          </Button>
        </div>
      </Field>
      <Field label="Options">
        <SyncOptionsEditor options={state.options} onChange={(patch) => tool.setOptions(patch)} disabled={isRunning} showAuditok={tool.audioSelected()} />
      </Field>
    </div>
  );

  const nothing = nothingToSyncNotice(state);
  const notice =
    nothing === null ? null : (
      <Notice tone="warning" title={nothing.title}>
        {nothing.text}
      </Notice>
    );

  const requirement =
    missingEngine === null ? null : (
      <Notice
        tone="warning"
        title={missingEngine.title}
        action={
          missingEngine.installable ? (
            <Button size="sm" icon="package_2" onClick={() => navigate("/settings")}>
              Dependencies
            </Button>
          ) : undefined
        }
      >
        {missingEngine.text}
      </Notice>
    );

  return (
    <SubtitleToolFrame
      title="Sync"
      subtitle="Line subtitles up with the video, or with a subtitle that is already in sync"
      icon="sync"
      emptyText="Open an SRT, VTT or ASS file that runs early or late. It is lined up against the video's audio — found automatically when the video sits beside it — or against another subtitle that is already in sync. Or drop one anywhere on this window."
      document={document}
      controls={controls}
      action={action}
      notice={notice}
      requirement={requirement}
      result={result}
    />
  );
}
