// The YouTube Transcript screen: the user pastes a link and gets the video's captions (or a
// Whisper transcript of its audio) to read, copy, save or open in the editor. The session
// holds the state and the flows; this file renders them.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useDependencies } from "../../dependencies/useDependencies";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { Badge, Button, Card, EmptyState, Notice, ProgressBar, Select, TextInput } from "../../shell/kit";
import { getTranscriptionLanguage } from "../../shell/settings/generalSettings";
import { useStore } from "../../shell/store";
import { useEvent } from "../../shell/useEvent";
import { TranscriptSession, YTDLP } from "./transcriptSession";
import { LAYOUT_CHOICES, formatTimestamp, timestampsWithHours, transcriptRows, type TranscriptLayout, type TranscriptRow } from "./transcriptText";
import {
  FIRST_RUN_CARD,
  primaryButtonLabel,
  sourceOptions,
  statusBar,
  videoBadges,
  videoByline,
  videoCards,
  ytdlpDownload,
  ytdlpFailure,
} from "./transcriptView";
import { YOUTUBE_PROGRESS_EVENT, type YoutubeVideo } from "./youtubeCommands";

function useSession(): TranscriptSession {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const [session] = useState(() => new TranscriptSession((path, options) => navigateRef.current(path, options)));
  useEffect(() => {
    session.setShown(true);
    return () => session.setShown(false);
  }, [session]);
  useEvent(YOUTUBE_PROGRESS_EVENT, session.onProgress);
  return session;
}

function VideoCard({ video, lines }: { video: YoutubeVideo; lines: number }) {
  const [thumbnailFailed, setThumbnailFailed] = useState(false);
  return (
    <Card padding="sm" className="flex gap-3" data-testid="youtube-video">
      {video.thumbnail !== "" && !thumbnailFailed && (
        <img src={video.thumbnail} alt="" className="h-20 w-36 shrink-0 rounded object-cover" onError={() => setThumbnailFailed(true)} />
      )}
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold text-slate-900 dark:text-slate-100" title={video.title} dir="auto">
          {video.title}
        </div>
        <div className="truncate text-xs text-slate-500 dark:text-slate-400">{videoByline(video)}</div>
        <div className="mt-2 flex flex-wrap gap-2">
          {videoBadges(video, lines).map((badge) => (
            <Badge key={badge}>{badge}</Badge>
          ))}
        </div>
      </div>
    </Card>
  );
}

function TranscriptRows({ rows, layout, withHours, onOpen }: { rows: TranscriptRow[]; layout: TranscriptLayout; withHours: boolean; onOpen: (seconds: number) => void }) {
  return (
    <div className={layout === "lines" ? "flex flex-col gap-1" : "flex flex-col gap-4"} data-testid="transcript-rows">
      {rows.map((row) => (
        <div key={row.id} className="flex items-baseline gap-3 text-sm leading-relaxed text-slate-800 dark:text-slate-200" data-testid="transcript-row">
          {layout !== "text" && (
            <button
              type="button"
              title="Open at this point on YouTube"
              className="shrink-0 font-mono text-xs tabular-nums text-blue-600 hover:underline dark:text-blue-400"
              onClick={() => onOpen(row.startTime)}
            >
              {formatTimestamp(row.startTime, withHours)}
            </button>
          )}
          <p dir="auto" className="min-w-0 flex-1">
            {row.text}
          </p>
        </div>
      ))}
    </div>
  );
}

export function YouTubeTranscriptScreen() {
  const session = useSession();
  const state = useStore(session);
  const deps = useDependencies({ checkModels: true });
  const { video, entries, layout, phase, error } = state;
  const working = phase === "working";
  const ytdlpInstalled = deps.dependencies.ytdlp?.installed === true;
  const ytdlpProgress = deps.getDownloadProgress(YTDLP);
  const download = ytdlpDownload(ytdlpProgress);
  const failedDownload = ytdlpFailure(ytdlpProgress);
  const withHours = timestampsWithHours(video);
  const status = statusBar(state);

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="YouTube Transcript"
        subtitle="Get the transcript of any YouTube video"
        toolbar={
          <>
            <div className="flex w-full items-center gap-2">
              <div className="min-w-0 flex-1">
                <TextInput
                  inputSize="sm"
                  icon="link"
                  placeholder="Paste a YouTube link…"
                  aria-label="YouTube link"
                  value={state.link}
                  onChange={(event) => session.setLink(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" && !working) void session.getTranscript();
                  }}
                />
              </div>
              {video && (
                <>
                  <span aria-hidden="true" className="h-5 w-px shrink-0 bg-slate-300 dark:bg-slate-600" />
                  <div className="w-80 shrink-0">
                    <Select
                      selectSize="sm"
                      aria-label="Transcript source"
                      options={sourceOptions(video, state.source, getTranscriptionLanguage())}
                      placeholder={state.source === "" ? "Choose a transcript source" : undefined}
                      value={state.source}
                      disabled={working}
                      onChange={(event) => void session.chooseSource(event.target.value)}
                    />
                  </div>
                </>
              )}
              <Button variant="primary" icon="download" loading={working} disabled={state.link.trim() === ""} onClick={() => void session.getTranscript()}>
                {primaryButtonLabel(working, ytdlpInstalled)}
              </Button>
            </div>
            {entries.length > 0 && (
              <div className="flex w-full items-center gap-2">
                <Button icon={state.copied ? "check" : "content_copy"} onClick={() => void session.copy()}>
                  {state.copied ? "Copied" : "Copy"}
                </Button>
                <Button icon="save" onClick={() => void session.save()}>
                  Save
                </Button>
                <Button icon="edit_note" onClick={() => void session.openInEditor()}>
                  Open in Editor
                </Button>
                <div className="ml-auto w-36">
                  <Select
                    selectSize="sm"
                    aria-label="Transcript layout"
                    options={LAYOUT_CHOICES}
                    value={layout}
                    onChange={(event) => session.setLayout(event.target.value as TranscriptLayout)}
                  />
                </div>
              </div>
            )}
          </>
        }
      />
      <PageBody>
        {deps.isCoreDependenciesChecked && !ytdlpInstalled && (
          <Notice
            tone={FIRST_RUN_CARD.tone}
            icon={FIRST_RUN_CARD.icon}
            title={FIRST_RUN_CARD.title}
            action={
              <Button size="xs" icon="download" loading={download !== null} onClick={() => void session.installYtdlp()}>
                {download !== null ? "Installing…" : "Install now"}
              </Button>
            }
          >
            {FIRST_RUN_CARD.text}
            {failedDownload !== null && <div className="mt-1 text-red-700 dark:text-red-400">{failedDownload}</div>}
          </Notice>
        )}
        {download !== null && <ProgressBar value={download.percentage} label={download.label} />}
        {error !== null && (
          <Notice tone="danger" icon="error" title="Could not get that transcript" onDismiss={session.dismissError}>
            {error}
          </Notice>
        )}
        {video && <VideoCard key={video.id} video={video} lines={entries.length} />}
        {video &&
          videoCards(video, entries.length).map((card) => (
            <Notice
              key={card.kind}
              tone={card.tone}
              icon={card.icon}
              title={card.title}
              action={
                card.kind === "no-captions" ? (
                  <Button size="xs" icon="graphic_eq" loading={working} onClick={() => void session.transcribeAudio()}>
                    Transcribe audio
                  </Button>
                ) : undefined
              }
            >
              {card.text}
            </Notice>
          ))}
        {working && download === null && entries.length === 0 && <ProgressBar indeterminate label={state.progressMessage || "Working…"} />}
        {!video && !working && (
          <EmptyState
            fill
            icon="smart_display"
            title="Paste a YouTube link"
            description="Get the transcript of any YouTube video with captions, then copy it, save it as a subtitle file, or open it in the editor."
          />
        )}
        {entries.length > 0 && <TranscriptRows rows={transcriptRows(entries, layout)} layout={layout} withHours={withHours} onOpen={(seconds) => void session.openAt(seconds)} />}
      </PageBody>
      <StatusFooter status={status.text} tone={status.tone} />
    </AppFrame>
  );
}
