// The Extract screen: the user collects videos, sees the subtitle tracks inside each, picks
// tracks (one by one, per file or per language) and saves them beside each video. The list,
// the queue and the progress live at page level, so work goes on on other screens; the
// selection is the screen's own.
import { useState } from "react";
import { useNavigate, type NavigateFunction } from "react-router";
import { useDependencies } from "../dependencies/useDependencies";
import { failureText } from "../shell/bridge/bridge";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { useJobQueue, type JobQueueSnapshot } from "../shell/jobQueue";
import { Badge, Button, Checkbox, Icon, Notice, ProgressBar, Select, fileName, showMessage } from "../shell/kit";
import { extractMediaList, transcribeMediaList } from "../media/mediaLists";
import { useMediaFileList } from "../media/useMediaFileList";
import { BatchProgressBar, MediaAddButtons, MediaFileCard, MediaListEmptyState, MediaListHeader, MediaSearchBox, RemovalDialog } from "../media/MediaListParts";
import { showInFolder } from "../media/fileActions";
import { sidecarFilePath } from "../media/subtitleSources";
import type { SubtitleTrack, VideoFile } from "../media/mediaKinds";
import { readSubtitleFile } from "../subtitles/subtitleFile";
import { extractionQueue, unqueueVideo } from "./extractionQueue";
import { useExtractProgress, type ExtractProgressMap } from "./progressStores";
import { TOOLS_MISSING_TITLE, toolsState } from "./toolsNotice";
import {
  applySelectorChoice,
  batchCurrent,
  extractedCount,
  fileTracks,
  isImageTrack,
  jobsToEnqueue,
  languageSelectorOptions,
  sidecarName,
  sidecarTracks,
  tickState,
  toggleFileSelection,
  toggleTrackSelection,
  trackCountText,
  trackDescription,
  trackJob,
  trackState,
  tracksOnScreen,
  embeddedTracks,
  type ScreenTrack,
} from "./extractScreenModel";

/** Reads the subtitle file and opens it in the editor with its video. */
async function openInEditor(navigate: NavigateFunction, videoFile: VideoFile, subtitleFile: string): Promise<void> {
  let subtitles;
  try {
    subtitles = await readSubtitleFile(subtitleFile, { formatting: true });
  } catch (error) {
    await showMessage("Could not open the subtitle file", failureText(error), "error");
    return;
  }
  navigate("/edit", { state: { videoFile, subtitles, subtitleFile } });
}

export function ExtractScreen() {
  const navigate = useNavigate();
  const deps = useDependencies();
  const view = useMediaFileList(extractMediaList, "extract", unqueueVideo);
  const snapshot = useJobQueue(extractionQueue);
  const progress = useExtractProgress();
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());

  const tools = toolsState(deps.isCoreDependenciesChecked, deps.isCoreReady, deps.missingCoreDependencies, "read videos and extract their subtitles");
  const tracks = tracksOnScreen(view.filteredFiles);
  const toEnqueue = jobsToEnqueue(selection, tracks, snapshot);
  const current = batchCurrent(snapshot, progress, tracksOnScreen(view.files));

  const extractSelected = () => {
    extractionQueue.enqueue(toEnqueue);
    const queued = new Set(toEnqueue.map((job) => job.key));
    setSelection((previous) => new Set([...previous].filter((key) => !queued.has(key))));
  };

  const transcribeInstead = (file: VideoFile) => {
    transcribeMediaList.addFile(file);
    navigate("/transcribe");
  };

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Extract"
        actions={
          <>
            <MediaSearchBox value={view.searchQuery} onChange={view.setSearchQuery} />
            <MediaAddButtons view={view} />
          </>
        }
        toolbar={
          <>
            <div className="w-60" title="Selects every track in a language, across all the files on screen">
              <Select
                selectSize="sm"
                aria-label="Select tracks"
                placeholder="Select tracks…"
                options={languageSelectorOptions(tracks)}
                value=""
                disabled={tracks.length === 0}
                onChange={(event) => setSelection((previous) => applySelectorChoice(previous, tracks, event.target.value))}
              />
            </div>
            <Button
              variant="primary"
              icon="download"
              title={toEnqueue.length === 0 ? "Select the tracks to extract first" : undefined}
              disabled={toEnqueue.length === 0 || tools.setupRequired}
              onClick={extractSelected}
            >
              Extract ({toEnqueue.length})
            </Button>
          </>
        }
      />
      <PageBody>
        {tools.notice !== null && (
          <Notice tone="warning" title={TOOLS_MISSING_TITLE} action={<Button size="xs" onClick={() => navigate("/settings")}>Dependencies</Button>}>
            {tools.notice}
          </Notice>
        )}
        <BatchProgressBar
          batch={snapshot.batch}
          verbs={["Extracting", "Extracted"]}
          nouns={["track", "tracks"]}
          running={snapshot.running.length}
          currentFraction={current.fraction}
          currentLabel={current.label}
          onStop={extractionQueue.stop}
          onDismiss={extractionQueue.dismissBatch}
        />
        {view.filteredFiles.length > 0 && (
          <>
            <MediaListHeader title={`Videos · ${view.filteredFiles.length} · ${tracks.length} tracks`} files={view.filteredFiles} onRemoveAll={view.requestRemoveAll} />
            <div className="flex flex-col gap-2">
              {view.filteredFiles.map((file) => (
                <ExtractFileCard
                  key={file.info.path}
                  file={file}
                  selection={selection}
                  onSelection={setSelection}
                  snapshot={snapshot}
                  progress={progress}
                  setupRequired={tools.setupRequired}
                  onRemove={() => view.requestRemove(file.info.path)}
                  onTranscribe={() => transcribeInstead(file)}
                  onEdit={(subtitleFile) => void openInEditor(navigate, file, subtitleFile)}
                  onConvert={() => navigate("/convert")}
                />
              ))}
            </div>
          </>
        )}
        <MediaListEmptyState
          view={view}
          icon="subtitles"
          title="Extract subtitles from videos"
          description="Add videos to see the subtitle tracks inside them, and save the ones you want next to each video. Drop files or a whole folder anywhere on this window."
        />
        <RemovalDialog view={view} />
      </PageBody>
      <StatusFooter status={tools.setupRequired ? "Setup required" : "Ready"} tone={tools.setupRequired ? "warning" : "success"} />
    </AppFrame>
  );
}

interface ExtractFileCardProps {
  file: VideoFile;
  selection: ReadonlySet<string>;
  onSelection: (update: (previous: ReadonlySet<string>) => ReadonlySet<string>) => void;
  snapshot: JobQueueSnapshot<string>;
  progress: ExtractProgressMap;
  setupRequired: boolean;
  onRemove: () => void;
  onTranscribe: () => void;
  onEdit: (subtitleFile: string) => void;
  onConvert: () => void;
}

function ExtractFileCard({ file, selection, onSelection, snapshot, progress, setupRequired, onRemove, onTranscribe, onEdit, onConvert }: ExtractFileCardProps) {
  const tracks = fileTracks(file);
  const keys = tracks.map((track) => track.key);
  const ticks = tickState(selection, keys);
  const extracted = extractedCount(keys, snapshot);
  const ready = file.status === "ready";
  return (
    <MediaFileCard
      file={file}
      metaExtra={trackCountText(embeddedTracks(file).length)}
      onRemove={onRemove}
      leading={
        <Checkbox
          bare
          aria-label={`Select every track of ${file.info.filename}`}
          checked={ticks === "all" && keys.length > 0}
          indeterminate={ticks === "some"}
          disabled={keys.length === 0}
          onChange={() => onSelection((previous) => toggleFileSelection(previous, keys))}
        />
      }
      actions={extracted > 0 ? <Badge tone="success">{extracted} extracted</Badge> : undefined}
    >
      {ready ? (
        <div className="flex flex-col gap-1">
          {tracks.length === 0 ? (
            <div className="flex items-center gap-3 text-sm text-slate-600 dark:text-slate-300">
              <span className="flex-1">No subtitle tracks inside this video.</span>
              <Button size="xs" icon="graphic_eq" onClick={onTranscribe}>
                Transcribe instead
              </Button>
            </div>
          ) : (
            tracks.map((track) => (
              <TrackRow
                key={track.key}
                track={track}
                selected={selection.has(track.key)}
                onToggle={() => onSelection((previous) => toggleTrackSelection(previous, track.key))}
                snapshot={snapshot}
                progress={progress}
                setupRequired={setupRequired}
                onEdit={onEdit}
                onConvert={onConvert}
              />
            ))
          )}
          <Sidecars file={file} onEdit={onEdit} />
        </div>
      ) : undefined}
    </MediaFileCard>
  );
}

interface TrackRowProps {
  track: ScreenTrack;
  selected: boolean;
  onToggle: () => void;
  snapshot: JobQueueSnapshot<string>;
  progress: ExtractProgressMap;
  setupRequired: boolean;
  onEdit: (subtitleFile: string) => void;
  onConvert: () => void;
}

function TrackRow({ track, selected, onToggle, snapshot, progress, setupRequired, onEdit, onConvert }: TrackRowProps) {
  const state = trackState(track.key, snapshot, progress);
  const enqueue = () => extractionQueue.enqueue([trackJob(track)]);
  return (
    <div data-testid="track-row" data-key={track.key} className="flex min-h-9 items-center gap-3 rounded-md px-2 py-1 hover:bg-slate-50 dark:hover:bg-slate-800/50">
      <Checkbox bare aria-label={`Select track ${track.track.index} of ${track.file.info.filename}`} checked={selected} onChange={onToggle} />
      <span className="w-28 shrink-0 truncate text-sm font-medium">{track.languageLabel}</span>
      <span className="min-w-0 flex-1 truncate text-xs text-slate-500 dark:text-slate-400">{trackDescription(track.track)}</span>
      {isImageTrack(track.track) && (
        <Badge tone="warning" title="Comes out as images. Turn it into text on the Convert screen.">
          Image
        </Badge>
      )}
      <div className="flex shrink-0 items-center gap-2">
        {state.kind === "running" ? (
          <div className="w-64">
            <ProgressBar
              value={state.percentage ?? 0}
              indeterminate={state.percentage === undefined}
              label={state.label}
              action={
                <Button size="xs" tone="danger" icon="stop" onClick={() => extractionQueue.remove(track.key)}>
                  Stop
                </Button>
              }
            />
          </div>
        ) : state.kind === "queued" ? (
          <>
            <Badge>Queued · {state.position}</Badge>
            <Button size="xs" variant="ghost" onClick={() => extractionQueue.remove(track.key)}>
              Unqueue
            </Button>
          </>
        ) : state.kind === "succeeded" ? (
          <>
            <Icon name="check_circle" className="text-emerald-600" />
            <span className="max-w-56 truncate text-xs" title={state.output}>
              {fileName(state.output)}
            </span>
            {state.opensIn === "convert" ? (
              <Button size="xs" icon="text_fields" title="Image subtitles have no text yet. Convert reads them with OCR." onClick={onConvert}>
                Convert
              </Button>
            ) : (
              <Button size="xs" icon="edit" onClick={() => onEdit(state.output)}>
                Edit
              </Button>
            )}
            <Button size="xs" icon="folder_open" title="Show in folder" onClick={() => void showInFolder(state.output)}>
              Show
            </Button>
          </>
        ) : state.kind === "failed" ? (
          <>
            <span className="max-w-72 truncate text-xs text-red-600 dark:text-red-400" title={state.error}>
              {state.error}
            </span>
            <Button size="xs" icon="refresh" disabled={setupRequired} onClick={enqueue}>
              Retry
            </Button>
          </>
        ) : (
          <Button size="xs" icon="download" disabled={setupRequired} onClick={enqueue}>
            Extract
          </Button>
        )}
      </div>
    </div>
  );
}

function Sidecars({ file, onEdit }: { file: VideoFile; onEdit: (subtitleFile: string) => void }) {
  const sidecars = sidecarTracks(file);
  if (sidecars.length === 0) return null;
  return (
    <div className="mt-2 border-t border-slate-100 pt-2 dark:border-slate-800">
      <div className="px-2 text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400">Already beside the video</div>
      {sidecars.map((track) => (
        <SidecarRow key={track.index} file={file} track={track} onEdit={onEdit} />
      ))}
    </div>
  );
}

function SidecarRow({ file, track, onEdit }: { file: VideoFile; track: SubtitleTrack; onEdit: (subtitleFile: string) => void }) {
  const path = track.title ? sidecarFilePath(file.info.path, track.title) : null;
  return (
    <div data-testid="sidecar-row" className="flex min-h-9 items-center gap-3 px-2 py-1">
      <Icon name="description" className="text-slate-400" />
      <span className="min-w-0 flex-1 truncate text-sm" title={path ?? undefined}>
        {sidecarName(track)}
      </span>
      {path !== null && (
        <>
          <Button size="xs" icon="edit" onClick={() => onEdit(path)}>
            Edit
          </Button>
          <Button size="xs" icon="folder_open" title="Show in folder" onClick={() => void showInFolder(path)}>
            Show
          </Button>
        </>
      )}
    </div>
  );
}
