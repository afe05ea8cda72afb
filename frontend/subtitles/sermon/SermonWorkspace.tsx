// The sermon workspace: the recording's player, the transcript (or its translation) to read
// and edit, the toolbar, the notices and the running jobs. The session behind it owns the
// project while the screen is open; leaving writes what is unsaved.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate, useParams } from "react-router";
import { dialogs, localFileUrl } from "../../shell/bridge/pageServices";
import { failureText } from "../../shell/bridge/bridge";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Button, EmptyState, IconButton, Modal, Notice, ProgressBar, Select, Spinner, Switch, TextInput, type Tone } from "../../shell/kit";
import { languageName, languageOptions } from "../../shell/languages";
import { createStore, useStore } from "../../shell/store";
import { getDeepSeekKey } from "../ai/provider";
import { AUTOSAVE_STATUS_TEXT, type AutosaveStatus } from "./sermonAutosave";
import { SermonExport } from "./SermonExport";
import { sermonJobStarter } from "./sermonJobStarters";
import { JOB_CANCEL_LABELS, sermonJobs, useSermonJobs, useSermonNotices, type SermonJobKind } from "./sermonJobs";
import { CLEANUP_MODES, RECORDING_FILTER, type CleanupMode, type SermonProject } from "./sermonRecords";
import { SermonWorkspaceSession, type WorkspaceState } from "./sermonWorkspace";
import { ReferencesPanel } from "./ReferencesPanel";
import { TranscriptList } from "./TranscriptList";
import { retranscribePoints, segmentAtTime, segmentsWithReferences, transcribeButton, translateButton, workspaceNotices, type JobButtonState } from "./workspaceView";

const SAVED = createStore<AutosaveStatus>("saved");
const STATUS_TONE: Record<AutosaveStatus, Tone> = { saved: "success", pending: "info", saving: "info", failed: "danger" };

/** Whether a DeepSeek key is stored, once known. */
function useHasDeepSeekKey(): boolean {
  const [has, setHas] = useState(false);
  useEffect(() => {
    let live = true;
    getDeepSeekKey().then(
      (key) => live && setHas(key !== null),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return has;
}

/** The session of the route's project: made when the screen opens, closed (and flushed) when it leaves. */
function useWorkspaceSession(projectId: string): SermonWorkspaceSession | null {
  const [session, setSession] = useState<SermonWorkspaceSession | null>(null);
  useEffect(() => {
    const opened = new SermonWorkspaceSession(projectId);
    setSession(opened);
    void opened.open();
    return () => {
      void opened.close();
    };
  }, [projectId]);
  return session;
}

function Frame({ status, children }: { status?: AutosaveStatus; children: ReactNode }) {
  return (
    <AppFrame nav={<Sidebar type="sermon" />}>
      {children}
      <StatusFooter status={status ? AUTOSAVE_STATUS_TEXT[status] : undefined} tone={status ? STATUS_TONE[status] : undefined} />
    </AppFrame>
  );
}

export function SermonWorkspace() {
  const { projectId = "" } = useParams();
  const session = useWorkspaceSession(projectId);
  if (!session) return <Loading />;
  return <SessionView key={session.sermonId} session={session} />;
}

function Loading() {
  return (
    <Frame>
      <PageHeader title="Sermon" />
      <PageBody>
        <div className="flex items-center gap-2 text-sm text-slate-500">
          <Spinner /> Opening the sermon…
        </div>
      </PageBody>
    </Frame>
  );
}

function SessionView({ session }: { session: SermonWorkspaceSession }) {
  const navigate = useNavigate();
  const state = useStore(session.view);
  if (state.phase === "loading") return <Loading />;
  if (state.phase === "missing" || !state.project)
    return (
      <Frame>
        <PageHeader title="Sermon" />
        <PageBody>
          <EmptyState
            fill
            icon="search_off"
            title="Sermon not found"
            description="This sermon project could not be found. It may have been deleted."
            actions={
              <Button icon="arrow_back" onClick={() => navigate("/sermon")}>
                Back to Sermon Mode
              </Button>
            }
          />
        </PageBody>
      </Frame>
    );
  return <Workspace session={session} state={state} project={state.project} />;
}

function Workspace({ session, state, project }: { session: SermonWorkspaceSession; state: WorkspaceState; project: SermonProject }) {
  const status = useStore(session.autosaveStatus() ?? SAVED);
  const jobs = useSermonJobs();
  const notices = useSermonNotices().filter((notice) => notice.sermonId === project.id);
  const hasKey = useHasDeepSeekKey();
  const audio = useRef<HTMLAudioElement>(null);
  const [playhead, setPlayhead] = useState(0);
  const [renaming, setRenaming] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [confirmTranscribe, setConfirmTranscribe] = useState(false);
  const [relinkError, setRelinkError] = useState<string | null>(null);
  const [jobError, setJobError] = useState<string | null>(null);

  const showing = state.showTranslation && project.translation !== null;
  const segments = showing && project.translation ? project.translation.segments : project.segments;
  const referenceStarts = useMemo(() => segmentsWithReferences(project.bibleReferences), [project.bibleReferences]);
  const running = [...jobs.values()].filter((job) => job.sermonId === project.id);
  const transcribing = running.some((job) => job.kind === "transcribe");

  const seek = useCallback((seconds: number) => {
    const player = audio.current;
    if (!player) return;
    player.currentTime = seconds;
    void player.play().catch(() => undefined);
  }, []);
  const edit = useCallback((segmentId: string, text: string) => session.editSegment(segmentId, text), [session]);

  const startJob = (kind: SermonJobKind) => {
    const starter = sermonJobStarter(kind);
    if (!starter) return;
    setJobError(null);
    try {
      const spec = starter(project, { targetLanguage: state.targetLanguage });
      sermonJobs.run(project.id, kind, spec.label, spec.work, spec.onCancel);
    } catch (error) {
      setJobError(failureText(error));
    }
  };

  const relink = async () => {
    setRelinkError(null);
    try {
      const chosen = await dialogs.open({ title: "Select recording", filters: [RECORDING_FILTER] });
      if (chosen?.[0]) await session.relink(chosen[0]);
    } catch (error) {
      setRelinkError(failureText(error));
    }
  };

  let mediaUrl: string | null = null;
  let mediaProblem: string | null = null;
  try {
    mediaUrl = project.media.path ? localFileUrl(project.media.path) : null;
  } catch (error) {
    mediaProblem = failureText(error);
  }

  const transcribeState = sermonJobStarter("transcribe") ? transcribeButton(project, state.recordingMissing, sermonJobs) : null;
  const translateState = sermonJobStarter("translate") ? translateButton(project, hasKey, sermonJobs) : null;
  const targetOptions = languageOptions.filter((option) => option.value !== project.sermonLanguage);

  return (
    <Frame status={status}>
      <PageHeader
        title={project.title || "Untitled sermon"}
        subtitle={project.media.filename}
        actions={
          <>
            <IconButton icon="edit" label="Rename sermon" onClick={() => setRenaming(true)} />
            <Button icon="ios_share" onClick={() => setExporting(true)}>
              Export
            </Button>
          </>
        }
        toolbar={
          <>
            <span title="Cleanup applied on the next transcription">
              <Select
                aria-label="Cleanup mode"
                selectSize="sm"
                value={project.cleanupMode}
                disabled={transcribing}
                options={CLEANUP_MODES.map((entry) => ({ value: entry.mode, label: `Cleanup: ${entry.label}` }))}
                onChange={(event) => session.setCleanupMode(event.target.value as CleanupMode)}
              />
            </span>
            {transcribeState && (
              <JobButton
                state={transcribeState}
                icon="graphic_eq"
                onClick={() => (project.segments.length > 0 ? setConfirmTranscribe(true) : startJob("transcribe"))}
              />
            )}
            {project.translation && (
              <label className="ml-2 flex items-center gap-2 text-sm text-slate-700 dark:text-slate-200">
                <Switch checked={showing} label={`Showing ${languageName(project.translation.targetLanguage)}`} onChange={session.setShowTranslation} />
                Showing {languageName(project.translation.targetLanguage)}
              </label>
            )}
            {translateState && (
              <>
                <Select
                  aria-label="Translation language"
                  selectSize="sm"
                  className="ml-auto w-44"
                  value={state.targetLanguage}
                  options={targetOptions}
                  onChange={(event) => session.setTargetLanguage(event.target.value)}
                />
                <JobButton state={translateState} icon="translate" onClick={() => startJob("translate")} />
              </>
            )}
          </>
        }
      />
      <PageBody>
        {state.profileMissing && (
          <Notice tone="warning" title="Church Profile deleted">
            This sermon's Church Profile no longer exists, so transcription runs without its vocabulary.
          </Notice>
        )}
        {state.recordingMissing && (
          <Notice
            tone="warning"
            title="Recording not found"
            action={
              <Button icon="link" onClick={() => void relink()}>
                Relink…
              </Button>
            }
          >
            <span className="break-all font-mono text-xs">{project.media.path}</span>
          </Notice>
        )}
        {relinkError && <Notice tone="danger">{relinkError}</Notice>}
        {jobError && <Notice tone="danger">{jobError}</Notice>}
        {workspaceNotices(project, hasKey).map((notice) => (
          <Notice
            key={notice.kind}
            tone={notice.tone}
            action={
              notice.kind === "translation-outdated" && translateState ? (
                <Button icon="translate" disabled={translateState.disabled} onClick={() => startJob("translate")}>
                  Translate again
                </Button>
              ) : undefined
            }
          >
            {notice.text}
          </Notice>
        ))}
        {notices.map((notice) => (
          <Notice key={notice.id} tone={notice.tone} onDismiss={() => sermonJobs.dismissNotice(notice.id)}>
            {notice.text}
          </Notice>
        ))}
        {running.map((job) => (
          <ProgressBar
            key={job.kind}
            value={job.progress.percent ?? 0}
            indeterminate={job.progress.percent === null}
            label={job.progress.label}
            action={
              <Button size="xs" variant="ghost" tone="danger" onClick={() => void sermonJobs.cancel(job.sermonId, job.kind)}>
                {JOB_CANCEL_LABELS[job.kind]}
              </Button>
            }
          />
        ))}
        {mediaUrl && !state.recordingMissing && (
          <audio
            ref={audio}
            controls
            preload="metadata"
            src={mediaUrl}
            className="w-full"
            aria-label="Recording"
            onTimeUpdate={(event) => setPlayhead(event.currentTarget.currentTime)}
            onSeeked={(event) => setPlayhead(event.currentTarget.currentTime)}
          />
        )}
        {mediaProblem && <Notice tone="info">{mediaProblem}</Notice>}
        <div className="flex min-h-0 items-start gap-4">
          <div className="min-w-0 flex-1">
            {segments.length === 0 ? (
              <EmptyState icon="notes" title="No transcript yet" description="Transcribe the recording to see its text here." />
            ) : (
              <TranscriptList segments={segments} activeId={segmentAtTime(segments, playhead)} referenceStarts={referenceStarts} onSeek={seek} onEdit={edit} />
            )}
          </div>
          <ReferencesPanel
            project={project}
            hasKey={hasKey}
            aiDetection={sermonJobStarter("detect") ? { disabled: sermonJobs.blockedReason(project.id, "detect") !== null, onStart: () => startJob("detect") } : null}
            onChange={(references) => void session.change((current) => ({ ...current, bibleReferences: references }))}
            onJump={seek}
          />
        </div>
      </PageBody>
      {renaming && <RenameDialog title={project.title} onRename={session.rename} onClose={() => setRenaming(false)} />}
      {exporting && <SermonExport project={project} onPreferencesChange={session.setExportPreferences} onClose={() => setExporting(false)} />}
      <Modal
        open={confirmTranscribe}
        onClose={() => setConfirmTranscribe(false)}
        title="Transcribe this sermon again?"
        description="The new transcript replaces the current one."
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirmTranscribe(false)}>
              Keep current
            </Button>
            <Button
              variant="danger"
              onClick={() => {
                setConfirmTranscribe(false);
                startJob("transcribe");
              }}
            >
              Replace transcript
            </Button>
          </>
        }
      >
        <ul className="list-disc pl-5 text-sm">
          {retranscribePoints(project).map((point) => (
            <li key={point}>{point}</li>
          ))}
        </ul>
      </Modal>
    </Frame>
  );
}

function JobButton({ state, icon, onClick }: { state: JobButtonState; icon: string; onClick: () => void }) {
  return (
    <span title={state.reason ?? undefined}>
      <Button size="sm" icon={icon} disabled={state.disabled} onClick={onClick}>
        {state.label}
      </Button>
    </span>
  );
}

function RenameDialog({ title, onRename, onClose }: { title: string; onRename: (title: string) => Promise<boolean>; onClose: () => void }) {
  const [value, setValue] = useState(title);
  const [error, setError] = useState<string | null>(null);
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (value.trim() === "") return;
    try {
      if (await onRename(value)) onClose();
    } catch (failure) {
      setError(failureText(failure));
    }
  };
  return (
    <Modal
      open
      onClose={onClose}
      title="Rename sermon"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={value.trim() === ""} onClick={() => void submit()}>
            Rename
          </Button>
        </>
      }
    >
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-2">
        <TextInput aria-label="Sermon title" autoFocus value={value} onChange={(event) => setValue(event.target.value)} />
        {error && <Notice tone="danger">{error}</Notice>}
      </form>
    </Modal>
  );
}
