// What the YouTube Transcript screen shows: the session's state, which the session keeps and the
// view helpers read.
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import type { TranscriptLayout } from "./transcriptText";
import type { YoutubeVideo } from "./youtubeCommands";

export type TranscriptPhase = "idle" | "working" | "ready";

export interface TranscriptState {
  /** The text of the link field. */
  link: string;
  phase: TranscriptPhase;
  /** The last "youtube-progress" message, or one the session set itself. */
  progressMessage: string;
  error: string | null;
  video: YoutubeVideo | null;
  /** "" (none), a caption track's `lang`, or `WHISPER_SOURCE`. */
  source: string;
  entries: SubtitleBlock[];
  layout: TranscriptLayout;
  /** True for a moment after a successful copy. */
  copied: boolean;
  /** The trimmed link of the loaded video; fetches and downloads use it, not the field. */
  probedLink: string;
  /** The language the shown Whisper transcript was made in. */
  whisperLanguage: string;
}
