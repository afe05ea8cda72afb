// The Convert screen: a queue of subtitle files, each converted to SRT, WebVTT, ASS or plain
// text. The queue (convertQueue.ts) holds the rules; this file renders it and wires the
// dialog, drops and buttons. The queue is the screen's own and goes when the screen closes.
import { useState } from "react";
import { dialogs } from "../../shell/bridge/pageServices";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, Button, Checkbox, EmptyState, Select, cx } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { useFileDrops } from "../../shell/useFileDrops";
import { revealInFileManager } from "../../media/mediaCommands";
import type { ExportFormat } from "../subtitleExport";
import { allowedTargets, CONVERT_TARGETS, CONVERTIBLE_EXTENSIONS, INPUT_KINDS, targetLabel } from "./convertKinds";
import {
  ConvertQueue,
  SUPPORTED_LINE,
  convertButtonLabel,
  convertTargets,
  ocrBadge,
  rowText,
  selectedRowIds,
  statusLine,
  type ConvertRow,
} from "./convertQueue";

const targetOptions = (targets: readonly ExportFormat[]) => targets.map((target) => ({ value: target, label: targetLabel(target) }));

async function chooseFiles(queue: ConvertQueue): Promise<void> {
  const chosen = await dialogs.open({ multiple: true, filters: [{ name: "Subtitle Files", extensions: [...CONVERTIBLE_EXTENSIONS] }] });
  if (chosen) await queue.addPaths(chosen);
}

export function ConvertScreen() {
  const [queue] = useState(() => new ConvertQueue());
  const state = useStore(queue);
  const dragging = useFileDrops((paths) => void queue.addPaths(paths), "Convert");
  const { rows, running } = state;
  const doneCount = rows.filter((row) => row.status === "done").length;

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Convert Subtitles"
        subtitle="Convert subtitle files to SRT, WebVTT, ASS or plain text"
        actions={
          <Button icon="add" onClick={() => void chooseFiles(queue)}>
            Add more files
          </Button>
        }
        toolbar={
          <>
            <div className="w-40">
              <Select
                selectSize="sm"
                aria-label="Set output"
                placeholder="Set output…"
                options={targetOptions(CONVERT_TARGETS)}
                value=""
                disabled={running}
                onChange={(event) => void queue.setTargetOf(selectedRowIds(state), event.target.value as ExportFormat)}
              />
            </div>
            <Button size="sm" variant="ghost" onClick={queue.checkAll} disabled={rows.length === 0}>
              Check all
            </Button>
            <Button size="sm" variant="ghost" onClick={queue.uncheckAll} disabled={state.checked.size === 0}>
              Uncheck all
            </Button>
            <Button size="sm" variant="ghost" onClick={queue.clearDone} disabled={doneCount === 0}>
              Clear done ({doneCount})
            </Button>
            <Button size="sm" variant="primary" icon="transform" loading={running} disabled={running || convertTargets(state).length === 0} onClick={() => void queue.convertQueued()}>
              {convertButtonLabel(state)}
            </Button>
            <span className="text-xs text-slate-500 dark:text-slate-400">Supported: {SUPPORTED_LINE}</span>
          </>
        }
      />
      <PageBody>
        {rows.length === 0 ? (
          <EmptyState
            fill
            dropTarget
            dropActive={dragging}
            icon="transform"
            title="Convert subtitle files"
            description="Add subtitle files, or drop them anywhere on this window. Image subtitles (SUP, VobSub) are read with OCR."
            actions={
              <Button variant="primary" icon="add" onClick={() => void chooseFiles(queue)}>
                Add files
              </Button>
            }
          />
        ) : (
          <ul className={cx("flex flex-col gap-2", dragging && "rounded-lg outline-2 outline-dashed outline-blue-500")}>
            {rows.map((row) => (
              <ConvertRowItem key={row.id} row={row} queue={queue} checked={state.checked.has(row.id)} running={running} />
            ))}
          </ul>
        )}
      </PageBody>
      <StatusFooter status={statusLine(rows)} tone={running ? "info" : "neutral"} />
    </AppFrame>
  );
}

function ConvertRowItem({ row, queue, checked, running }: { row: ConvertRow; queue: ConvertQueue; checked: boolean; running: boolean }) {
  const converting = row.status === "converting";
  return (
    <li data-testid="convert-row" data-path={row.inputPath} className="rounded-lg border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex items-center gap-3">
        <Checkbox bare aria-label={`Check ${row.fileName}`} checked={checked} onChange={() => queue.toggleChecked(row.id)} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="truncate text-sm font-medium text-slate-900 dark:text-slate-100">{row.fileName}</span>
            <Badge shape="tag">{INPUT_KINDS[row.format].badge}</Badge>
            {row.ocrLabel !== undefined && (
              <Badge tone="info" title={row.ocrLabel}>
                {ocrBadge(row.ocrLabel)}
              </Badge>
            )}
            {row.status === "done" && <Badge tone="success">Done</Badge>}
            {row.status === "error" && <Badge tone="danger">Failed</Badge>}
          </div>
          {row.status === "error" ? (
            <button type="button" className="text-xs text-red-700 underline dark:text-red-300" onClick={() => queue.toggleErrorDetails(row.id)}>
              {rowText(row)}
            </button>
          ) : (
            <div className="truncate text-xs text-slate-500 dark:text-slate-400">{rowText(row)}</div>
          )}
          {row.status === "error" && row.errorExpanded && <pre className="mt-1 whitespace-pre-wrap text-xs text-red-700 dark:text-red-300">{row.error}</pre>}
        </div>
        <div className="w-28">
          <Select
            selectSize="sm"
            aria-label={`Output format of ${row.fileName}`}
            options={targetOptions(allowedTargets(row.format))}
            value={row.target}
            disabled={running || converting}
            onChange={(event) => void queue.setRowTarget(row.id, event.target.value as ExportFormat)}
          />
        </div>
        {row.status === "done" && (
          <Button size="sm" variant="ghost" icon="folder_open" onClick={() => void revealInFileManager(row.outputPath).catch(() => undefined)}>
            Show in folder
          </Button>
        )}
        {(row.status === "pending" || row.status === "error") && (
          <Button size="sm" disabled={running} onClick={() => void queue.convertRow(row.id)}>
            Convert
          </Button>
        )}
        <Button size="sm" variant="ghost" tone="danger" disabled={converting} onClick={() => queue.remove(row.id)}>
          Remove
        </Button>
      </div>
    </li>
  );
}
