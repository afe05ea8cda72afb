// The YouTube Transcript screen's state and its flows: looking a link up (installing yt-dlp
// first when it is missing), fetching a caption track, transcribing the audio with Whisper,
// and copying, saving or opening the transcript. One session lives while the screen is
// shown; work it started goes on in the task registry when the screen is left, and its
// result is dropped with the session.
import { failureText } from "../../shell/bridge/bridge";
import { clipboard, dialogs } from "../../shell/bridge/pageServices";
import { writeTextAtomic } from "../../shell/atomicWrite";
import { getClock } from "../../shell/clock";
import { recordYoutubeTranscript } from "../../shell/dashboard/activityRecorders";
import { fileExtension, openExternal, showError } from "../../shell/kit";
import { languageName } from "../../shell/languages";
import { getTranscriptionLanguage, getTranscriptionModel } from "../../shell/settings/generalSettings";
import { createStore } from "../../shell/store";
import { WhisperModelCatalogue, hasModel } from "../../dependencies/catalogues";
import { dependencyStore as pageDependencyStore, type DependencyStore } from "../../dependencies/store";
import { subtitleOnlyRecord } from "../../subtitles/editor/documentRecord";
import { saveSubtitlesAs } from "../../subtitles/subtitleExport";
import { parseSubtitleText } from "../../subtitles/subtitleParser";
import { readSubtitleText } from "../../subtitles/textEncoding";
import { transcribeVideo } from "../mediaCommands";
import {
  WHISPER_SOURCE,
  detectWhisperFailure,
  pickDefaultCaptionTrack,
  timestampsWithHours,
  transcriptCopyText,
  transcriptPlainText,
  transcriptRows,
  transcriptSaveName,
  videoPageAt,
  whisperFailureSentence,
  whisperLanguageFor,
  type TranscriptLayout,
} from "./transcriptText";
import type { TranscriptState } from "./transcriptState";
import { ytdlpFailure } from "./transcriptView";
import { downloadYoutubeAudio, fetchYoutubeTranscript, probeYoutubeVideo, type CaptionTrack, type YoutubeProgressPayload, type YoutubeVideo } from "./youtubeCommands";

export const INITIAL_TRANSCRIPT_STATE: TranscriptState = {
  link: "",
  phase: "idle",
  progressMessage: "",
  error: null,
  video: null,
  source: "",
  entries: [],
  layout: "lines",
  copied: false,
  probedLink: "",
  whisperLanguage: "",
};

export const YTDLP = "ytdlp";
export const COPIED_MS = 1800;
/** The name the fetched caption text is read under; WebVTT is still known by its first line. */
export const FETCHED_TRANSCRIPT_NAME = "transcript.srt";

export const INSTALLING_YTDLP = "Installing yt-dlp (about 35\u00a0MB, one time)…";
export const YTDLP_NOT_INSTALLED =
  "yt-dlp could not be installed. Check your internet connection, or install it from the Dependencies screen.";
export const NOT_PREMIERED = "This video has not premiered yet, so there is no audio to transcribe.";
export const LIVE_STREAM = "This is a live stream, so there is no finished audio to transcribe. Try again once the stream has ended.";
export const NEEDS_WHISPER_AND_FFMPEG = "Transcribing audio needs Whisper and FFmpeg. Install them from Settings → Dependencies.";
export const NO_WHISPER_MODEL = "No Whisper model is installed yet. Download one from Settings → Speech Engines, then try again.";
export const EMPTY_TRACK = "That caption track turned out to be empty.";

export const SAVE_FILTERS = [
  { name: "SubRip", extensions: ["srt"] },
  { name: "WebVTT", extensions: ["vtt"] },
  { name: "Plain text", extensions: ["txt"] },
];

/**
 * The Whisper model to transcribe with: the saved one when it is an installed Whisper model,
 * else base, else tiny, else the first installed Whisper model; null when none is installed.
 */
export function whisperModelToUse(installed: readonly string[], saved: string): string | null {
  const usable = WhisperModelCatalogue.filter((model) => hasModel(installed, model.id)).map((model) => model.id);
  if (usable.length === 0) return null;
  for (const preferred of [saved, "base", "tiny"]) if (usable.includes(preferred)) return preferred;
  return usable[0];
}

export type Navigate = (path: string, options: { state: unknown }) => void;

export class TranscriptSession {
  private readonly store = createStore<TranscriptState>(INITIAL_TRANSCRIPT_STATE);
  private copyRound = 0;
  private closed = false;

  constructor(
    private readonly navigate: Navigate,
    private readonly dependencies: DependencyStore = pageDependencyStore,
  ) {}

  getSnapshot = (): TranscriptState => this.store.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private get state(): TranscriptState {
    return this.store.getSnapshot();
  }

  private update(change: Partial<TranscriptState>): void {
    if (this.closed) return;
    this.store.set({ ...this.state, ...change });
  }

  /** While the screen is not shown, results change nothing. */
  setShown = (shown: boolean): void => {
    this.closed = !shown;
  };

  setLink = (link: string): void => this.update({ link });
  setLayout = (layout: TranscriptLayout): void => this.update({ layout });
  dismissError = (): void => this.update({ error: null });

  /** "youtube-progress": its message, cleared when a command ends. */
  onProgress = (payload: YoutubeProgressPayload | null): void => {
    if (!payload) return;
    const ended = payload.status === "completed" || payload.status === "error";
    this.update({ progressMessage: ended ? "" : typeof payload.message === "string" ? payload.message : "" });
  };

  /** The primary button, and Enter in the link field. */
  getTranscript = async (): Promise<void> => {
    const link = this.state.link.trim();
    if (link === "" || this.state.phase === "working") return;
    this.update({ phase: "working", error: null, entries: [], video: null, source: "", copied: false });
    if (!(await this.ensureYtdlp())) return;

    let video: YoutubeVideo;
    try {
      video = await probeYoutubeVideo(link);
    } catch (error) {
      this.update({ phase: "idle", error: failureText(error) });
      return;
    }
    this.update({ video, probedLink: link });
    const track = pickDefaultCaptionTrack(video.tracks, getTranscriptionLanguage());
    if (track === null) {
      this.update({ phase: "ready" });
      return;
    }
    await this.fetchTrack(track);
  };

  /** A choice in the source list: a caption track, or the Whisper transcript. */
  chooseSource = async (value: string): Promise<void> => {
    const { video, probedLink, phase } = this.state;
    if (video === null || probedLink === "" || phase === "working") return;
    if (value === WHISPER_SOURCE) {
      await this.transcribeAudio();
      return;
    }
    const track = video.tracks.find((candidate) => candidate.lang === value);
    if (track) await this.fetchTrack(track);
  };

  /** Downloads the audio and transcribes it with Whisper in the video's likely language. */
  transcribeAudio = async (): Promise<void> => {
    const { video, probedLink, phase } = this.state;
    if (video === null || probedLink === "" || phase === "working") return;
    const refusal = await this.transcriptionRefusal(video);
    if (refusal !== null) {
      this.update({ error: refusal });
      return;
    }
    const language = whisperLanguageFor(video, this.state.source, getTranscriptionLanguage());
    const model = whisperModelToUse(this.dependencies.getModels(), getTranscriptionModel()) ?? getTranscriptionModel();
    const message = `Transcribing ${languageName(language)} audio…`;
    this.update({ phase: "working", error: null, progressMessage: message });
    try {
      const audio = await downloadYoutubeAudio(probedLink, video.id);
      // The download's own events have ended by now; the long part is the transcription.
      this.update({ progressMessage: message });
      const subtitlePath = await transcribeVideo({ video: audio, language, model, initialPrompt: "", parallelJobs: 1 });
      const { text } = await readSubtitleText(subtitlePath);
      const entries = parseSubtitleText(text, subtitlePath);
      const failure = detectWhisperFailure(entries);
      if (failure !== null) {
        this.update({ phase: "ready", error: whisperFailureSentence(failure, video.tracks.length > 0) });
        return;
      }
      this.update({ phase: "ready", entries, source: WHISPER_SOURCE, layout: "lines", whisperLanguage: language });
    } catch (error) {
      this.update({ phase: "ready", error: failureText(error) });
    }
  };

  /** Copies the transcript as shown; "copied" for a moment. */
  copy = async (): Promise<void> => {
    const { entries, layout, video } = this.state;
    const text = transcriptCopyText(transcriptRows(entries, layout), layout, timestampsWithHours(video));
    try {
      await clipboard.writeText(text);
    } catch (error) {
      await showError("Could not copy the transcript", error);
      return;
    }
    const round = ++this.copyRound;
    this.update({ copied: true });
    await getClock().sleep(COPIED_MS);
    if (round === this.copyRound) this.update({ copied: false });
  };

  /** Asks where to save the transcript and writes it there; answers the path, or null. */
  save = async (): Promise<string | null> => {
    const { video, entries, source, whisperLanguage, layout } = this.state;
    if (video === null || entries.length === 0) return null;
    try {
      const path = await dialogs.save({ title: "Save transcript", defaultPath: transcriptSaveName(video.title, source, whisperLanguage), filters: SAVE_FILTERS });
      if (!path) return null;
      if (fileExtension(path) === "txt") await writeTextAtomic(path, transcriptPlainText(transcriptRows(entries, layout), layout));
      else await saveSubtitlesAs(path, entries);
      return path;
    } catch (error) {
      await showError("Could not save the transcript", error);
      return null;
    }
  };

  /** Saves, then opens the saved file in the subtitle editor. */
  openInEditor = async (): Promise<void> => {
    const entries = this.state.entries;
    const path = await this.save();
    if (path === null) return;
    this.navigate("/edit", { state: { videoFile: subtitleOnlyRecord(path, entries), subtitles: entries, subtitleFile: path } });
  };

  /** A timestamp button: the video's page at that moment in the system browser. */
  openAt = (seconds: number): Promise<void> => {
    const { video } = this.state;
    return video === null ? Promise.resolve() : openExternal(videoPageAt(video, seconds));
  };

  installYtdlp = (): Promise<void> => this.dependencies.install(YTDLP);

  private async fetchTrack(track: CaptionTrack): Promise<void> {
    this.update({ phase: "working", error: null });
    try {
      const text = await fetchYoutubeTranscript(this.state.probedLink, track);
      const entries = parseSubtitleText(text, FETCHED_TRANSCRIPT_NAME);
      if (entries.length === 0) throw new Error(EMPTY_TRACK);
      recordYoutubeTranscript(text, track.lang);
      this.update({ phase: "ready", entries, source: track.lang, layout: track.auto ? "paragraphs" : "lines" });
    } catch (error) {
      this.update({ phase: "ready", entries: [], error: failureText(error) });
    }
  }

  /** Waits for the first look at the installed tools, so a missing entry means missing. */
  private async ensureChecked(models: boolean): Promise<void> {
    if (!this.dependencies.isChecked()) await this.dependencies.refreshInstalled();
    if (models && !this.dependencies.isModelsChecked()) await this.dependencies.refreshModels();
  }

  private installed(id: "ytdlp" | "whisper" | "ffmpeg"): boolean {
    return this.dependencies.getDependency(id)?.installed === true;
  }

  /** Installs yt-dlp when it is missing; false (with the error shown) when it is still missing. */
  private async ensureYtdlp(): Promise<boolean> {
    await this.ensureChecked(false);
    if (this.installed(YTDLP)) return true;
    this.update({ progressMessage: INSTALLING_YTDLP });
    await this.dependencies.install(YTDLP);
    if (this.installed(YTDLP)) return true;
    const failure = ytdlpFailure(this.dependencies.getProgress().get(YTDLP) ?? null);
    this.update({ phase: "idle", progressMessage: "", error: failure ?? YTDLP_NOT_INSTALLED });
    return false;
  }

  private async transcriptionRefusal(video: YoutubeVideo): Promise<string | null> {
    if (video.liveStatus === "is_upcoming") return NOT_PREMIERED;
    if (video.liveStatus === "is_live") return LIVE_STREAM;
    await this.ensureChecked(true);
    if (!this.installed("whisper") || !this.installed("ffmpeg")) return NEEDS_WHISPER_AND_FFMPEG;
    if (whisperModelToUse(this.dependencies.getModels(), getTranscriptionModel()) === null) return NO_WHISPER_MODEL;
    return null;
  }
}
