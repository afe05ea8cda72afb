// One dubbing project: its runs (started, followed, stopped), every line to read, edit, play and
// approve, its speakers and their voices, the mix levels and the export of the dubbed video.
// Outside a run each edit is saved at once; during one it goes to the run's own copy.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useNavigate, useParams } from "react-router";
import { useDependencies } from "../../dependencies/useDependencies";
import { AppFrame, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, EmptyState, fileName, Notice, Select, stripExtension, TextInput } from "../../shell/kit";
import { languageName } from "../../shell/languages";
import { useStartOver } from "../../shell/useStartOver";
import { ChooseVoiceDialog } from "../../voices/ChooseVoiceDialog";
import { SaveVoiceDialog } from "../../voices/SaveVoiceDialog";
import { useVoiceLibrary, voiceLibraryStore } from "../../voices/voiceLibraryStore";
import { defaultDubbingHost, runHostFor, type DubbingHost } from "../dubbingHost";
import { linesWithoutAudio } from "../generation";
import { namesFromLibraryLinks } from "../libraryLinks";
import { clearLineTake, setLineApproved, setLineExcluded, setLineTranslation, useShorterWording } from "../lineEdits";
import { DubbingLineTable } from "../lines/DubbingLineTable";
import type { LineCallbacks, SpeakerOption } from "../lines/DubbingLineRow";
import type { SpeakerCallbacks } from "../lines/SpeakerCard";
import { SpeakersPanel } from "../lines/SpeakersPanel";
import { useClipPlayer } from "../lines/useClipPlayer";
import {
  afterSaveToLibrary,
  cleanUpSoundDescriptions,
  detectSpeakersAgain,
  importTranslationFile,
  useLibraryVoice,
  useLineAsSample,
  useNewerSample,
  useSubtitleFileNames,
  type OperationContext,
} from "../projectOperations";
import { projectFiles, type DubbingProject, type ProjectFiles, type VoiceReference } from "../project";
import { dubbingJobs } from "../run/dubbingJobs";
import { ttsOptionsFor, type DubExportOptions } from "../runOptions";
import { cleanSoundDescriptions } from "../soundDescriptions";
import { mergeSpeakers, renameSpeaker, setLineSpeaker, splitToNewSpeaker } from "../speakers";
import { useDubbingProject } from "../useDubbingProject";
import {
  buildLineRows,
  DEFAULT_LINE_FILTER,
  describeLineStateCounts,
  filterLineRows,
  LINE_FILTER_OPTIONS,
  lineStateCounts,
  linesInProgress,
  missingAudioText,
  speakerDisplayName,
  speakerSummaries,
  type LineFilter,
  type LineFilterKind,
} from "../views";
import { DubbingRunPanel } from "./DubbingRunPanel";
import { DubbingRuntimeCard, RUNTIME_ID } from "./DubbingRuntimeCard";
import { ExportDubDialog } from "./ExportDubDialog";
import { MixLevelsPopover, useMixLevels } from "./MixLevelsPopover";

type ScreenHost = Pick<DubbingHost, "fileInfo" | "projectDir" | "measureWindows" | "cutClips">;

export interface DubbingProjectScreenProps {
  /** The host of file questions and sample cuts, and the host a run is started with. */
  host?: ScreenHost;
  runHost?: (project: DubbingProject) => DubbingHost;
}

interface VoiceDialog {
  speakerId: string;
  mode: "choose" | "save";
  /** The speaker's sample when the dialog opened. */
  sample: VoiceReference | null;
}

const NO_STATES = new Map();

const mediaTitle = (project: DubbingProject): string => fileName(stripExtension(project.mediaPath));

export function DubbingProjectScreen({ host = defaultDubbingHost, runHost = runHostFor }: DubbingProjectScreenProps) {
  const { projectId = "" } = useParams();
  const navigate = useNavigate();
  const { dependencies } = useDependencies();
  const runtime = dependencies[RUNTIME_ID];
  const installed = runtime?.installed === true;
  const version = installed ? runtime.version : null;
  const tts = useMemo(() => ttsOptionsFor(version), [version]);
  const [mix, setMix] = useMixLevels();
  const [filter, setFilter] = useState<LineFilter>(DEFAULT_LINE_FILTER);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [exportOpen, setExportOpen] = useState(false);
  const [files, setFiles] = useState<ProjectFiles | null>(null);
  const [stemFound, setStemFound] = useState(false);
  const [screenError, setScreenError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [voiceDialog, setVoiceDialog] = useState<VoiceDialog | null>(null);
  const [soundDismissedFor, setSoundDismissedFor] = useState<string | null>(null);
  const player = useClipPlayer();
  const { library } = useVoiceLibrary(voiceLibraryStore);

  const published = useSyncExternalStore(dubbingJobs.subscribe, () => dubbingJobs.getRun(projectId));
  const speakingKey = [...linesInProgress(published)].join("\n");
  const speaking = useMemo<ReadonlySet<string>>(() => new Set(speakingKey === "" ? [] : speakingKey.split("\n")), [speakingKey]);
  const { project, loadError, saveError, run, running, states, updateProject } = useDubbingProject(projectId, tts, host, speaking);

  // Folder and stem: the files once the project folder is known; the stem check follows the run and the media.
  useEffect(() => {
    setFiles(null);
    let live = true;
    host.projectDir(projectId).then(
      (folder) => live && setFiles(projectFiles(folder)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [host, projectId]);
  const media = project?.media;
  useEffect(() => {
    if (!files) return;
    let live = true;
    host.fileInfo(files.dialogueStem).then(
      (facts) => live && setStemFound(facts !== null),
      () => live && setStemFound(false),
    );
    return () => {
      live = false;
    };
  }, [host, files, run?.status, media]);

  // Speakers without a name take their library voice's name, once per opening.
  const named = useRef<string | null>(null);
  useEffect(() => {
    if (!project || named.current === project.id) return;
    named.current = project.id;
    void updateProject((current) => namesFromLibraryLinks(current, Date.now()));
  }, [project, updateProject]);

  useStartOver(projectId, () => {
    setFilter(DEFAULT_LINE_FILTER);
    setSelected(new Set());
    setScreenError(null);
    setInfo(null);
    setVoiceDialog(null);
  });

  const rows = useMemo(() => (project ? buildLineRows(project, states ?? NO_STATES) : []), [project, states]);
  const shown = useMemo(() => filterLineRows(rows, filter), [rows, filter]);
  const speakers = project?.speakers;
  const summaries = useMemo(() => (project ? speakerSummaries(project) : []), [project]);
  const speakerOptions = useMemo<SpeakerOption[]>(
    () => (project && speakers ? speakers.map((speaker) => ({ value: speaker.id, label: speakerDisplayName(project, speaker) })) : []),
    // Built again when the speakers change, not on every edit of a line.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [speakers],
  );
  const counts = useMemo(() => (project && states ? describeLineStateCounts(lineStateCounts(project, states)) : ""), [project, states]);
  const sound = useMemo(() => (project ? cleanSoundDescriptions(project, 0) : { leftOut: 0, cleaned: 0 }), [project]);
  const missing = useMemo(() => (project ? linesWithoutAudio(project).length : 0), [project]);

  const startDubbing = (exportOptions?: DubExportOptions, onlySegments?: string[]) => {
    const current = latest.current.project;
    const options = latest.current.tts;
    if (!current || !options) return;
    setScreenError(null);
    void dubbingJobs.start(current.id, runHost(current), {
      tts: options,
      mix: latest.current.mix,
      ...(exportOptions ? { export: exportOptions } : {}),
      ...(onlySegments ? { onlySegments } : {}),
    });
  };

  const operations: OperationContext = {
    project: () => latest.current.project,
    files: () => latest.current.files,
    library: () => latest.current.library,
    update: updateProject,
    host,
    info: setInfo,
    error: setScreenError,
    now: Date.now,
  };

  // The values the stable callbacks read when they are called.
  const latest = useRef({ project, files, tts, mix, library, selected, player, startDubbing, operations });
  latest.current = { project, files, tts, mix, library, selected, player, startDubbing, operations };

  const lineCallbacks = useMemo<LineCallbacks>(() => {
    const edit = (change: (p: DubbingProject, time: number) => DubbingProject) => updateProject((p) => change(p, Date.now()));
    const lineOf = (id: string) => latest.current.project?.segments.find((line) => line.id === id);
    const toggle = (key: string, play: () => void) => (latest.current.player.playing === key ? latest.current.player.stop() : play());
    return {
      onSelect: (id) =>
        setSelected((current) => {
          const next = new Set(current);
          if (!next.delete(id)) next.add(id);
          return next;
        }),
      onTranslation: (id, text) => void edit((p, t) => setLineTranslation(p, id, text, t)),
      onAlternative: (id, index) => void edit((p, t) => useShorterWording(p, id, index, t)),
      onSpeaker: (id, speakerId) => void edit((p, t) => setLineSpeaker(p, id, speakerId, t)),
      onPlayOriginal: (id) => {
        const line = lineOf(id);
        const folder = latest.current.files;
        if (!line || !folder) return;
        toggle(`orig:${id}`, () => latest.current.player.play(`orig:${id}`, folder.separationInput, { startSec: line.startSec, endSec: line.endSec }));
      },
      onPlayDub: (id) => {
        const take = lineOf(id)?.generation;
        if (!take) return;
        toggle(`dub:${id}`, () => latest.current.player.play(`dub:${id}`, take.audioPath, null, take.stretch ?? 1));
      },
      onRegenerate: async (id) => {
        await edit((p, t) => clearLineTake(p, id, t));
        const current = latest.current.project;
        if (current && !dubbingJobs.isRunning(current.id) && latest.current.tts) latest.current.startDubbing(undefined, [id]);
      },
      onApprove: (id, value) => void edit((p, t) => setLineApproved(p, id, value, t)),
      onExclude: (id, value) => void edit((p, t) => setLineExcluded(p, id, value, t)),
      onUseAsSample: (id) => void useLineAsSample(latest.current.operations, id),
    };
  }, [updateProject]);

  const speakerCallbacks = useMemo<SpeakerCallbacks>(() => {
    const edit = (change: (p: DubbingProject, time: number) => DubbingProject) => void updateProject((p) => change(p, Date.now()));
    const openVoice = (speakerId: string, mode: VoiceDialog["mode"]) => {
      const current = latest.current.project;
      const speaker = current?.speakers.find((entry) => entry.id === speakerId);
      const sample = speaker ? (current?.references.find((reference) => reference.id === speaker.referenceId) ?? null) : null;
      setVoiceDialog({ speakerId, mode, sample });
    };
    return {
      onRename: (speakerId, name) => edit((p, t) => renameSpeaker(p, speakerId, name, t)),
      onMerge: (from, into) => edit((p, t) => mergeSpeakers(p, from, into, t)),
      onPlayReference: (speakerId, path) => latest.current.player.play(`ref:${speakerId}`, path),
      onStop: () => latest.current.player.stop(),
      onSaveToLibrary: (speakerId) => openVoice(speakerId, "save"),
      onChooseLibraryVoice: (speakerId) => openVoice(speakerId, "choose"),
      onTakeNewerSample: (speakerId) => void useNewerSample(latest.current.operations, speakerId),
      onDetectAgain: () => void detectSpeakersAgain(latest.current.operations),
      onNamesFromSubtitles: () => void useSubtitleFileNames(latest.current.operations),
      onSplitSelected: () => {
        const ids = [...latest.current.selected];
        edit((p, t) => splitToNewSpeaker(p, ids, t)?.project ?? p);
        setSelected(new Set());
      },
      onFilter: (speakerId) => setFilter((current) => ({ ...current, speakerId })),
    };
  }, [updateProject]);

  if (loadError) {
    return (
      <AppFrame nav={<Sidebar type="dashboard" />}>
        <PageHeader title="Dubbing" />
        <main className="flex min-h-0 flex-1">
          <EmptyState
            fill
            icon="error"
            title="This project cannot be opened"
            description={loadError}
            actions={
              <Button variant="primary" icon="arrow_back" onClick={() => navigate("/dubbing")}>
                All dubbing projects
              </Button>
            }
          />
        </main>
        <StatusFooter />
      </AppFrame>
    );
  }

  const hasLines = (project?.segments.length ?? 0) > 0;
  const resume = run?.status === "stopped" || run?.status === "failed";
  const dubTooltip = !tts ? (installed ? "Checking the dubbing runtime" : "Install the dubbing runtime first") : undefined;
  const dialogSpeaker = voiceDialog && project?.speakers.find((speaker) => speaker.id === voiceDialog.speakerId);
  const characterName = dialogSpeaker?.characterName?.trim() ?? "";
  const closeVoiceDialog = () => setVoiceDialog(null);
  const soundCount = sound.leftOut + sound.cleaned;
  const notice = screenError ?? saveError ?? player.error;

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title={project ? mediaTitle(project) : "Dubbing"}
        subtitle={project ? `${languageName(project.sourceLanguage)} to ${languageName(project.targetLanguage)}` : undefined}
        actions={
          <>
            <Button variant="ghost" icon="library_music" onClick={() => navigate("/dubbing/voices")}>
              Voice library
            </Button>
            <Button variant="ghost" icon="arrow_back" onClick={() => navigate("/dubbing")}>
              All dubbing projects
            </Button>
          </>
        }
        toolbar={
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" icon="translate" disabled={!project || running || !hasLines} onClick={() => void importTranslationFile(operations)}>
              Import translation
            </Button>
            <MixLevelsPopover value={mix} onChange={setMix} />
            {running ? (
              <Button size="sm" variant="danger" icon="stop" loading={run?.status === "stopping"} onClick={() => dubbingJobs.stop(projectId)}>
                Stop
              </Button>
            ) : (
              <Button size="sm" variant="primary" icon="play_arrow" disabled={!project || !tts} title={dubTooltip} onClick={() => startDubbing()}>
                {resume ? "Resume dubbing" : "Dub"}
              </Button>
            )}
            <Button
              size="sm"
              icon="movie"
              disabled={!project || running || !hasLines}
              title={missing > 0 ? missingAudioText(missing) : "Save the dub into the video"}
              onClick={() => setExportOpen(true)}
            >
              Export
            </Button>
          </div>
        }
      />
      <DubbingRunPanel run={run} onDismiss={() => dubbingJobs.dismiss(projectId)} />
      <main className="flex min-h-0 flex-1">
        <aside className="flex w-[18rem] shrink-0 flex-col gap-3 overflow-y-auto border-r border-slate-200 p-3 dark:border-slate-800">
          <DubbingRuntimeCard />
          <SpeakersPanel
            speakers={summaries}
            playingKey={player.playing}
            selectedCount={selected.size}
            filterSpeakerId={filter.speakerId}
            busy={running}
            callbacks={speakerCallbacks}
          />
        </aside>
        <section className="flex min-w-0 flex-1 flex-col gap-2 p-3">
          <div className="flex items-center gap-2">
            <div className="w-64 min-w-0 shrink">
              <TextInput
                inputSize="sm"
                icon="search"
                placeholder="Search the lines"
                aria-label="Search the lines"
                value={filter.search}
                onChange={(event) => setFilter({ ...filter, search: event.target.value })}
              />
            </div>
            <div className="w-44 shrink-0">
              <Select
                selectSize="sm"
                aria-label="Show"
                options={LINE_FILTER_OPTIONS}
                value={filter.filter}
                onChange={(event) => setFilter({ ...filter, filter: event.target.value as LineFilterKind })}
              />
            </div>
            <span className="ml-auto shrink-0 whitespace-nowrap text-xs text-slate-500" data-testid="line-count">
              {shown.length === rows.length ? `${rows.length} lines` : `${shown.length} of ${rows.length} lines`}
            </span>
          </div>
          {project && soundCount > 0 && soundDismissedFor !== project.id && (
            <Notice
              tone="warning"
              title="Sound descriptions would be read aloud"
              onDismiss={() => setSoundDismissedFor(project.id)}
              action={
                <Button size="xs" icon="cleaning_services" onClick={() => void cleanUpSoundDescriptions(operations)}>
                  Remove them
                </Button>
              }
            >
              {soundCount} lines have bracketed sounds or names, like “[sighs]” or “[GOKU]”, that the dub speaks as words.
            </Notice>
          )}
          {info && (
            <Notice tone="info" onDismiss={() => setInfo(null)}>
              {info}
            </Notice>
          )}
          {notice && (
            <Notice tone="danger" onDismiss={screenError ? () => setScreenError(null) : undefined}>
              {notice}
            </Notice>
          )}
          {project && !hasLines ? (
            <EmptyState fill icon="dub" title="No lines yet" description="Choose Dub: the dialogue is transcribed from the audio first, and you can edit every line afterwards." />
          ) : rows.length > 0 && shown.length === 0 ? (
            <p className="flex flex-1 items-center justify-center text-sm text-slate-500">No lines match.</p>
          ) : (
            <DubbingLineTable
              rows={shown}
              selected={selected}
              playingKey={player.playing}
              speakerOptions={speakerOptions}
              canPlayOriginal={project?.media !== undefined && files !== null}
              canSample={stemFound && files !== null}
              callbacks={lineCallbacks}
            />
          )}
        </section>
      </main>
      <StatusFooter status={counts || undefined}>{project ? `${project.segments.length} lines` : "Loading…"}</StatusFooter>
      {project && dialogSpeaker && voiceDialog?.mode === "choose" && (
        <ChooseVoiceDialog
          open
          onClose={closeVoiceDialog}
          speakerName={characterName || speakerDisplayName(project, dialogSpeaker)}
          spokenLines={project.segments.filter((line) => line.speakerId === dialogSpeaker.id && line.generation !== null).length}
          player={player}
          onChoose={(voice) => useLibraryVoice(operations, dialogSpeaker.id, voice)}
        />
      )}
      {project && dialogSpeaker && voiceDialog?.mode === "save" && (
        <SaveVoiceDialog
          open
          onClose={closeVoiceDialog}
          samplePath={voiceDialog.sample?.filePath ?? null}
          defaultName={characterName}
          defaultOrigin="from-video"
          label={fileName(project.mediaPath)}
          onSaved={(added) => void afterSaveToLibrary(operations, dialogSpeaker.id, voiceDialog.sample, added)}
        />
      )}
      {project && (
        <ExportDubDialog
          open={exportOpen}
          onClose={() => setExportOpen(false)}
          language={languageName(project.targetLanguage)}
          missing={missing}
          onShowMissing={() => {
            setExportOpen(false);
            setFilter((current) => ({ ...current, filter: "no-audio" }));
          }}
          onExport={(options) => {
            setExportOpen(false);
            startDubbing(options);
          }}
        />
      )}
    </AppFrame>
  );
}
