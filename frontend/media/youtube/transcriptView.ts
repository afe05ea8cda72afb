// What the transcript screen shows for a state: the button and status texts, the video's
// line and badges, the source list and the cards, as plain values the screen renders.
import { formatCount, type SelectOption, type Tone } from "../../shell/kit";
import { languageName } from "../../shell/languages";
import type { ProgressEntry } from "../../dependencies/store";
import { isRunningStatus } from "../../dependencies/store";
import type { TranscriptState } from "./transcriptState";
import { LONG_VIDEO_SECONDS, WHISPER_SOURCE, captionTrackLabel, formatTimestamp, timestampsWithHours, whisperLanguageFor } from "./transcriptText";
import type { YoutubeVideo } from "./youtubeCommands";

export function primaryButtonLabel(working: boolean, ytdlpInstalled: boolean): string {
  if (working) return "Working…";
  return ytdlpInstalled ? "Get transcript" : "Install & get transcript";
}

export interface StatusBar {
  text: string;
  tone: Tone;
}

export function statusBar(state: Pick<TranscriptState, "phase" | "progressMessage" | "error" | "entries">): StatusBar {
  const tone: Tone = state.error !== null ? "danger" : state.entries.length > 0 ? "success" : "neutral";
  if (state.phase === "working") return { text: state.progressMessage || "Working…", tone };
  if (state.entries.length > 0) return { text: `${formatCount(state.entries.length, "line")} ready`, tone };
  return { text: "No transcript loaded", tone };
}

/** The uploader and, when known, the duration, separated by " · ". */
export function videoByline(video: YoutubeVideo): string {
  if (video.duration > 0) return `${video.uploader} · ${formatTimestamp(video.duration, timestampsWithHours(video))}`;
  return video.uploader;
}

export function videoBadges(video: YoutubeVideo, lines: number): string[] {
  const badges: string[] = [];
  if (lines > 0) badges.push(formatCount(lines, "line"));
  if (video.tracks.length > 0) badges.push(`${formatCount(video.tracks.length, "track")} available`);
  return badges;
}

/** The source list: the tracks, then the Whisper transcript in the language it would use. */
export function sourceOptions(video: YoutubeVideo, source: string, savedLanguage: string): SelectOption[] {
  const whisper = languageName(whisperLanguageFor(video, source, savedLanguage));
  return [
    ...video.tracks.map((track) => ({ value: track.lang, label: captionTrackLabel(track) })),
    { value: WHISPER_SOURCE, label: `AI transcription (Whisper · ${whisper})` },
  ];
}

export interface Card {
  kind: "first-run" | "long" | "music" | "upcoming" | "live" | "no-captions";
  tone: Tone;
  icon: string;
  title: string;
  text: string;
}

export const FIRST_RUN_CARD: Card = {
  kind: "first-run",
  tone: "info",
  icon: "smart_display",
  title: "First run downloads a helper",
  text: "YouTube no longer serves captions to plain requests, so the app uses yt-dlp to fetch them — a one-time download of about 35\u00a0MB. You can get it now, or just paste a link and it will be fetched for you.",
};

/** The cards about the loaded video, in the order they are shown. */
export function videoCards(video: YoutubeVideo, lines: number): Card[] {
  const cards: Card[] = [];
  if (video.duration >= LONG_VIDEO_SECONDS) {
    cards.push({
      kind: "long",
      tone: "warning",
      icon: "schedule",
      title: "This is a long video",
      text: `Fetching its captions still takes seconds. Transcribing ${formatTimestamp(video.duration, true)} of audio with Whisper, though, can take hours and cannot be interrupted once it starts.`,
    });
  }
  if (video.isMusic && video.tracks.length > 0) {
    cards.push({
      kind: "music",
      tone: "info",
      icon: "graphic_eq",
      title: "This is a music video",
      text: "Speech recognition does poorly on singing over instrumentation — it tends to loop on one line or hear nothing at all. The video's own caption tracks will give a much better transcript than Whisper here.",
    });
  }
  if (video.liveStatus === "is_upcoming") {
    cards.push({
      kind: "upcoming",
      tone: "warning",
      icon: "sensors",
      title: "This video has not premiered yet",
      text: "Nothing has been published yet, so there are no captions to fetch and no audio to transcribe. Come back once it has aired.",
    });
  } else if (video.liveStatus === "is_live") {
    cards.push({
      kind: "live",
      tone: "warning",
      icon: "sensors",
      title: "This is a live stream",
      text: "Captions for a running stream are still being written, so anything fetched will be partial, and the audio has no end to transcribe. Try again once the stream has finished.",
    });
  }
  if (video.tracks.length === 0 && lines === 0) {
    cards.push({
      kind: "no-captions",
      tone: "info",
      icon: "graphic_eq",
      title: "This video has no captions",
      text: "Its audio can be downloaded and transcribed with Whisper instead. That takes minutes rather than seconds.",
    });
  }
  return cards;
}

/** The download of yt-dlp while it runs, with the text its bar shows. */
export function ytdlpDownload(progress: ProgressEntry | null): { percentage: number; label: string } | null {
  if (progress === null || !isRunningStatus(progress.status)) return null;
  return { percentage: progress.percentage, label: progress.message || "Downloading yt-dlp…" };
}

/** The message of yt-dlp's last failed download, or null. */
export function ytdlpFailure(progress: ProgressEntry | null): string | null {
  return progress !== null && progress.status === "error" && progress.message !== "" ? progress.message : null;
}
