// The Embed screen: the user collects videos; each offers the subtitle files beside it and
// any the user adds, with a tick box and a language; one button queues every video with
// ticked subtitles. The list, the queue and the progress live at page level; the options
// (except where the result goes), added files, unticks and language choices are the screen's
// own and are forgotten when the user leaves it.
import { useState } from "react";
import { useNavigate } from "react-router";
import { useDependencies } from "../dependencies/useDependencies";
import { failureText } from "../shell/bridge/bridge";
import { dialogs } from "../shell/bridge/pageServices";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../shell/frame";
import { useJobQueue, type JobQueueSnapshot } from "../shell/jobQueue";
import { Badge, Button, Checkbox, Icon, IconButton, Notice, ProgressBar, Select, fileName } from "../shell/kit";
import { languageOptions } from "../shell/languages";
import { setEmbedOutput, type EmbedOutput } from "../shell/settings/generalSettings";
import { assStylingWarning, embedOutputLabel } from "../media/embedHelpers";
import { embedMediaList } from "../media/mediaLists";
import { subtitleExtensions, type VideoFile } from "../media/mediaKinds";
import { useMediaFileList } from "../media/useMediaFileList";
import { showInFolder } from "../media/fileActions";
import { BatchProgressBar, MediaAddButtons, MediaFileCard, MediaListEmptyState, MediaListHeader, MediaSearchBox, RemovalDialog } from "../media/MediaListParts";
import { embedQueue } from "./embedQueue";
import { useEmbedProgress, type EmbedProgressMap } from "./progressStores";
import { TOOLS_MISSING_TITLE, toolsState } from "./toolsNotice";
import {
  addFiles,
  canRetry,
  embedBatchCurrent,
  embeddableVideos,
  embedRowState,
  initialEmbedScreenState,
  isBusy,
  offeredSubtitles,
  queueEmbeddable,
  removeAddedFile,
  retryEmbed,
  rowTick,
  setLanguage,
  setTicked,
  subtitleTracksInside,
  toggleAllOffered,
  type EmbedScreenState,
  type OfferedSubtitle,
} from "./embedScreenModel";

const OUTPUT_OPTIONS: readonly { value: EmbedOutput; label: string }[] = [
  { value: "new_file", label: "Save as a new file" },
  { value: "replace", label: "Replace the original" },
];

const LANGUAGE_CHOICES = [{ value: "", label: "No language" }, ...languageOptions];

type StateUpdate = (update: (state: EmbedScreenState) => EmbedScreenState) => void;

async function chooseSubtitleFiles(videoPath: string): Promise<string[]> {
  try {
    return (await dialogs.open({ multiple: true, defaultPath: videoPath, filters: [{ name: "Subtitles", extensions: [...subtitleExtensions] }] })) ?? [];
  } catch (error) {
    console.error("Failed to select subtitle files:", failureText(error));
    return [];
  }
}

export function EmbedScreen() {
  const navigate = useNavigate();
  const deps = useDependencies();
  const view = useMediaFileList(embedMediaList, "embed", embedQueue.remove);
  const snapshot = useJobQueue(embedQueue);
  const progress = useEmbedProgress();
  const [state, setState] = useState(initialEmbedScreenState);
  const update: StateUpdate = setState;

  const tools = toolsState(deps.isCoreDependenciesChecked, deps.isCoreReady, deps.missingCoreDependencies, "read videos and write them with subtitles");
  const embeddable = embeddableVideos(view.filteredFiles, state, snapshot).length;
  const current = embedBatchCurrent(snapshot, progress);

  const chooseOutput = (output: EmbedOutput) => {
    setEmbedOutput(output);
    update((previous) => ({ ...previous, options: { ...previous.options, output } }));
  };
  const setOption = (name: "makeDefault" | "removeExisting", value: boolean) =>
    update((previous) => ({ ...previous, options: { ...previous.options, [name]: value } }));

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Embed"
        actions={
          <>
            <MediaSearchBox value={view.searchQuery} onChange={view.setSearchQuery} />
            <MediaAddButtons view={view} />
          </>
        }
        toolbar={
          <>
            <div className="w-52">
              <Select
                selectSize="sm"
                aria-label="Where the result goes"
                title="Where the result goes"
                options={OUTPUT_OPTIONS}
                value={state.options.output}
                onChange={(event) => chooseOutput(event.target.value as EmbedOutput)}
              />
            </div>
            <span title="Players show the added subtitle without being asked">
              <Checkbox label="Make default" checked={state.options.makeDefault} onChange={(event) => setOption("makeDefault", event.target.checked)} />
            </span>
            <span title="Leaves out the subtitle tracks the video already has">
              <Checkbox label="Remove old tracks" checked={state.options.removeExisting} onChange={(event) => setOption("removeExisting", event.target.checked)} />
            </span>
            <div className="ml-auto">
              <Button
                variant="primary"
                icon="input"
                title={embeddable === 0 ? "Tick a subtitle under a video first" : undefined}
                disabled={embeddable === 0 || tools.setupRequired}
                onClick={() => update((previous) => queueEmbeddable(view.filteredFiles, previous))}
              >
                Embed ({embeddable})
              </Button>
            </div>
          </>
        }
      />
      <PageBody>
        <BatchProgressBar
          batch={snapshot.batch}
          verbs={["Embedding", "Embedded"]}
          nouns={["video", "videos"]}
          running={snapshot.running.length}
          currentFraction={current.fraction}
          currentLabel={current.label}
          onStop={embedQueue.stop}
          onDismiss={embedQueue.dismissBatch}
        />
        {tools.notice !== null && (
          <Notice tone="warning" title={TOOLS_MISSING_TITLE} action={<Button size="xs" onClick={() => navigate("/settings")}>Dependencies</Button>}>
            {tools.notice}
          </Notice>
        )}
        {state.options.output === "replace" && view.files.length > 0 && (
          <Notice tone="info" title="Replacing the originals">
            Each video is written in full beside the original, checked, and only then swapped in under its name — a failure or Stop leaves the original as it
            was. It needs free space for one copy of the largest video.
          </Notice>
        )}
        {view.filteredFiles.length > 0 && (
          <>
            <MediaListHeader title={`Videos · ${view.filteredFiles.length}`} files={view.filteredFiles} onRemoveAll={view.requestRemoveAll} />
            <div className="flex flex-col gap-2">
              {view.filteredFiles.map((file) => (
                <EmbedRow
                  key={file.info.path}
                  file={file}
                  state={state}
                  update={update}
                  snapshot={snapshot}
                  progress={progress}
                  onRemove={() => view.requestRemove(file.info.path)}
                />
              ))}
            </div>
          </>
        )}
        <MediaListEmptyState
          view={view}
          icon="input"
          title="Embed subtitles into videos"
          description="Add videos and the subtitle files beside them are offered to put inside as tracks. The picture and sound are copied as they are, so it takes about as long as copying the file. Drop files or a whole folder anywhere on this window."
        />
        <RemovalDialog view={view} />
      </PageBody>
      <StatusFooter status={tools.setupRequired ? "Setup required" : "Ready"} tone={tools.setupRequired ? "warning" : "success"} />
    </AppFrame>
  );
}

interface EmbedRowProps {
  file: VideoFile;
  state: EmbedScreenState;
  update: StateUpdate;
  snapshot: JobQueueSnapshot<string>;
  progress: EmbedProgressMap;
  onRemove: () => void;
}

function EmbedRow({ file, state, update, snapshot, progress, onRemove }: EmbedRowProps) {
  const path = file.info.path;
  const ready = file.status === "ready";
  const offered = ready ? offeredSubtitles(file, state) : [];
  const busy = isBusy(snapshot, path);
  const ticks = rowTick(offered);
  return (
    <MediaFileCard
      file={file}
      metaExtra={subtitleTracksInside(file)}
      onRemove={onRemove}
      leading={
        <Checkbox
          bare
          aria-label={`Embed every subtitle offered for ${file.info.filename}`}
          checked={ticks === "all" && offered.length > 0}
          indeterminate={ticks === "some"}
          disabled={offered.length === 0 || busy}
          onChange={() => update((previous) => toggleAllOffered(file, previous))}
        />
      }
      actions={<RowStatus file={file} state={state} update={update} snapshot={snapshot} progress={progress} />}
    >
      {ready ? (
        <div className="flex flex-col gap-1">
          {offered.length === 0 ? (
            <div className="px-2 text-sm text-slate-600 dark:text-slate-300">No subtitle file beside this video. Add one to embed it.</div>
          ) : (
            offered.map((subtitle) => <SubtitleLine key={subtitle.key} videoPath={path} subtitle={subtitle} busy={busy} update={update} />)
          )}
          <RowFooter file={file} state={state} busy={busy} update={update} />
        </div>
      ) : undefined}
    </MediaFileCard>
  );
}

function RowStatus({ file, state, update, snapshot, progress }: Omit<EmbedRowProps, "onRemove">) {
  const path = file.info.path;
  const status = embedRowState(path, snapshot, progress);
  switch (status.kind) {
    case "running":
      return (
        <div className="w-72">
          <ProgressBar
            value={status.percentage ?? 0}
            indeterminate={status.percentage === undefined}
            label={status.label}
            action={
              <Button size="xs" tone="danger" icon="stop" onClick={() => embedQueue.remove(path)}>
                Stop
              </Button>
            }
          />
        </div>
      );
    case "queued":
      return (
        <>
          <Badge>Queued · {status.position}</Badge>
          <Button size="xs" variant="ghost" onClick={() => embedQueue.remove(path)}>
            Unqueue
          </Button>
        </>
      );
    case "done":
      return (
        <>
          <Icon name="check_circle" className="text-emerald-600" />
          <span className="max-w-56 truncate text-xs" title={status.output}>
            {status.label}
          </span>
          <Button size="xs" icon="folder_open" title="Show in folder" onClick={() => void showInFolder(status.output)}>
            Show
          </Button>
        </>
      );
    case "failed":
      return (
        <>
          <span className="max-w-72 truncate text-xs text-red-600 dark:text-red-400" title={status.error}>
            {status.error}
          </span>
          <Button size="xs" icon="refresh" disabled={!canRetry(file, state)} onClick={() => update((previous) => retryEmbed(file, previous))}>
            Retry
          </Button>
        </>
      );
    default:
      return null;
  }
}

function SubtitleLine({ videoPath, subtitle, busy, update }: { videoPath: string; subtitle: OfferedSubtitle; busy: boolean; update: StateUpdate }) {
  const name = fileName(subtitle.path);
  const warning = assStylingWarning(videoPath, subtitle.path);
  return (
    <div data-testid="offered-subtitle" className="flex min-h-9 items-center gap-3 rounded-md px-2 py-1 hover:bg-slate-50 dark:hover:bg-slate-800/50">
      <Checkbox
        bare
        aria-label={`Embed ${name}`}
        checked={subtitle.ticked}
        disabled={busy}
        onChange={(event) => update((previous) => setTicked(previous, subtitle.key, event.target.checked))}
      />
      <span className="min-w-0 flex-1 truncate text-sm" title={subtitle.path}>
        {name}
      </span>
      {warning !== null && (
        <Badge tone="warning" title={warning}>
          Plain text
        </Badge>
      )}
      <div className="w-44 shrink-0">
        <Select
          selectSize="sm"
          aria-label={`Language of ${name}`}
          options={LANGUAGE_CHOICES}
          value={subtitle.language}
          disabled={busy}
          onChange={(event) => update((previous) => setLanguage(previous, subtitle.key, event.target.value))}
        />
      </div>
      {subtitle.added && (
        <IconButton icon="close" label="Remove this subtitle" size="sm" onClick={() => update((previous) => removeAddedFile(previous, videoPath, subtitle.path))} />
      )}
    </div>
  );
}

function RowFooter({ file, state, busy, update }: { file: VideoFile; state: EmbedScreenState; busy: boolean; update: StateUpdate }) {
  const path = file.info.path;
  const output = embedOutputLabel(path, state.options.output);
  const addSubtitles = async () => {
    const chosen = await chooseSubtitleFiles(path);
    if (chosen.length > 0) update((previous) => addFiles(previous, path, chosen));
  };
  return (
    <div className="mt-1 flex items-center gap-3 border-t border-slate-100 px-2 pt-2 dark:border-slate-800">
      <Button size="xs" icon="add" disabled={busy} onClick={() => void addSubtitles()}>
        Add subtitle file
      </Button>
      <span className="ml-auto flex min-w-0 items-center gap-1 text-xs text-slate-500 dark:text-slate-400">
        {output.blocked !== undefined ? (
          <>
            <Icon name="block" className="text-[16px] text-red-600" />
            <span className="truncate text-red-600 dark:text-red-400">{output.blocked}</span>
          </>
        ) : (
          <>
            <Icon name={state.options.output === "replace" ? "swap_horiz" : "arrow_forward"} className="text-[16px]" />
            <span className="truncate">{output.label}</span>
          </>
        )}
      </span>
    </div>
  );
}
