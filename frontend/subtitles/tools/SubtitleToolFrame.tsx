// The page every one-file subtitle tool shares: the toolbar that opens, saves and closes the
// file, the tool's options, a preview of the subtitles the result changes, and the status line.
import { useEffect, useMemo, type ReactNode } from "react";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, BusyOverlay, Button, Card, DropOverlay, EmptyState, Notice, Section, cx, fileExtension } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { hasChanges, moreRowsLine, previewRows, previewSummary, removedLine, savedNoticeText, toolStatusLine, type ChangedRow, type ToolChanges } from "./toolChanges";
import type { ToolDocument } from "./toolDocument";

export interface SubtitleToolFrameProps<Opened, Result> {
  title: string;
  subtitle: string;
  icon: string;
  /** What the page says while no file is open. */
  emptyText: string;
  document: ToolDocument<Opened, Result>;
  /** The tool's own settings, in the Options card. */
  controls: ReactNode;
  /** What the tool makes of the opened file; null while it has nothing. */
  result: Result | null;
  /** A button under the tool's settings. */
  action?: ReactNode;
  /** A notice of the tool's own, above the cards while a file is open. */
  notice?: ReactNode;
  /** What the tool needs before it can run (a missing program), shown whether or not a file is open. */
  requirement?: ReactNode;
}

export function SubtitleToolFrame<Opened, Result>({ title, subtitle, icon, emptyText, document, controls, result, action, notice, requirement }: SubtitleToolFrameProps<Opened, Result>) {
  const state = useStore(document);
  const { opened, path, saved } = state;
  const changes = useMemo(() => (opened === null ? null : document.mode.compare(opened, result)), [document, opened, result]);
  const canSave = result !== null && changes !== null && hasChanges(changes) && !state.loading;
  const showSaved = saved !== null && result !== null && saved.result === result && saved.path === path && changes !== null;

  useEffect(() => document.listenForDrops(), [document]);

  const toolbar = (
    <>
      <Button icon="folder_open" onClick={() => void document.browse()} disabled={state.loading}>
        Open file
      </Button>
      {path !== null && (
        <span className="flex min-w-0 items-center gap-2 text-sm text-slate-700 dark:text-slate-200">
          <Badge shape="tag">{fileExtension(path)}</Badge>
          <span className="truncate" title={path}>
            {state.fileName}
          </span>
        </span>
      )}
      <span className="flex-1" />
      {opened !== null && (
        <>
          <Button variant="primary" icon="save" disabled={!canSave} onClick={() => result !== null && void document.save(result)}>
            Save
          </Button>
          <Button icon="save_as" disabled={!canSave} onClick={() => result !== null && void document.saveAs(result)}>
            Save as…
          </Button>
          <Button variant="ghost" icon="close" onClick={() => document.close()}>
            Close file
          </Button>
        </>
      )}
    </>
  );

  return (
    <AppFrame nav={<Sidebar type="tools" />}>
      <PageHeader title={title} subtitle={subtitle} toolbar={toolbar} />
      <PageBody className="relative">
        {requirement}
        {state.error !== null && (
          <Notice tone="danger" title="Could not open that file">
            {state.error}
          </Notice>
        )}
        {showSaved && (
          <Notice tone="success" title="Saved">
            {savedNoticeText(changes, state.fileName)}
          </Notice>
        )}
        {opened !== null && notice}
        {opened === null ? (
          <EmptyState
            fill
            dropTarget
            dropActive={state.dragging}
            icon={icon}
            title="No subtitle file open"
            description={emptyText}
            actions={
              <Button variant="primary" icon="folder_open" onClick={() => void document.browse()} disabled={state.loading}>
                Open file
              </Button>
            }
          />
        ) : (
          <>
            <Card>
              <Section title="Options">
                {controls}
                {action}
              </Section>
            </Card>
            {changes !== null && <PreviewCard changes={changes} />}
          </>
        )}
        {opened !== null && state.dragging && <DropOverlay label="Drop a subtitle file to open it" />}
        {state.loading && <BusyOverlay message="Opening…" />}
      </PageBody>
      <StatusFooter status={toolStatusLine(changes)} />
    </AppFrame>
  );
}

function PreviewCard({ changes }: { changes: ToolChanges }) {
  const rows = previewRows(changes);
  const more = moreRowsLine(changes);
  const removed = removedLine(changes);
  return (
    <Card>
      <Section title="Preview" description={previewSummary(changes)}>
        {rows.length > 0 && (
          <div className="overflow-x-auto">
            <table className="w-full text-left text-sm" data-testid="tool-preview">
              <thead className="text-xs text-slate-500 dark:text-slate-400">
                <tr>
                  <th className="w-12 px-2 py-1 font-medium">#</th>
                  <th className="w-32 px-2 py-1 font-medium">Start</th>
                  <th className="w-32 px-2 py-1 font-medium">End</th>
                  <th className="px-2 py-1 font-medium">Text</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <PreviewRow key={row.key} row={row} />
                ))}
              </tbody>
            </table>
          </div>
        )}
        {more !== null && <p className="text-sm text-slate-600 dark:text-slate-400">{more}</p>}
        {removed !== null && <p className="text-sm text-slate-600 dark:text-slate-400">{removed}</p>}
      </Section>
    </Card>
  );
}

function TimeCell({ now, before }: { now: string; before?: string }) {
  return (
    <td className="px-2 py-1 align-top font-mono text-xs tabular-nums">
      {before !== undefined && <s className="block text-slate-400">{before}</s>}
      <span>{now}</span>
    </td>
  );
}

// Texts keep their runs of spaces on screen: a save that collapses them is a change the row shows.
function Was({ children }: { children: ReactNode }) {
  return (
    <div className="mt-1 whitespace-pre-wrap text-xs text-slate-500 dark:text-slate-400">
      <span className="mr-1 rounded bg-slate-200 px-1 font-medium uppercase tracking-wide dark:bg-slate-700">was</span>
      {children}
    </div>
  );
}

function PreviewRow({ row }: { row: ChangedRow }) {
  return (
    <tr className="border-t border-slate-100 bg-amber-50/60 dark:border-slate-700 dark:bg-amber-950/20">
      <td className="px-2 py-1 align-top text-xs text-slate-500">{row.number}</td>
      <TimeCell now={row.start} before={row.oldStart} />
      <TimeCell now={row.end} before={row.oldEnd} />
      <td className="px-2 py-1 align-top">
        <div className="whitespace-pre-wrap">{row.text}</div>
        {row.oldText !== undefined && <Was>{row.oldText}</Was>}
        {(row.settings !== "" || row.oldSettings !== undefined) && (
          <div className={cx("mt-1 font-mono text-xs", row.oldSettings !== undefined ? "text-slate-800 dark:text-slate-100" : "text-slate-500")}>{row.settings || "(no settings)"}</div>
        )}
        {row.oldSettings !== undefined && <Was>{row.oldSettings || "(no settings)"}</Was>}
      </td>
    </tr>
  );
}
