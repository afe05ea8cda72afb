// The editor's notices: core tools missing (on the empty screen and over a document), and a
// document opened without its video.
import { Link } from "react-router";
import { Button, Notice } from "../../shell/kit";

export const SUBTITLE_ONLY_NOTICE = "You opened a subtitle-only file. For waveform and playback, open the video file instead of the subtitle.";
export const TOOLS_MISSING_TITLE = "Required tools missing";

export const missingToolsOnEmpty = (tools: readonly string[]): string => `${tools.join(" and ")} are required to scan videos and use the editor with video. Install them in Settings.`;

/** On the empty screen. */
export function EmptyScreenToolsWarning({ tools }: { tools: readonly string[] }) {
  if (tools.length === 0) return null;
  return (
    <Notice tone="warning" title={TOOLS_MISSING_TITLE}>
      {missingToolsOnEmpty(tools)}
    </Notice>
  );
}

/** Over an open document. */
export function ToolsWarning({ tools }: { tools: readonly string[] }) {
  if (tools.length === 0) return null;
  return (
    <Notice tone="warning">
      {`${tools.join(" and ")} required for video features. Install in `}
      <Link to="/settings" className="font-medium underline">
        Settings → Dependencies
      </Link>
      .
    </Notice>
  );
}

/** One row, the button beside the sentence, so that the table keeps its height in a short window. */
export function SubtitleOnlyNotice({ onOpenVideo, disabled }: { onOpenVideo: () => void; disabled: boolean }) {
  return (
    <Notice tone="info" className="items-center py-1.5">
      <div className="flex items-center gap-3">
        <span className="min-w-0 flex-1">{SUBTITLE_ONLY_NOTICE}</span>
        <Button size="sm" icon="movie" disabled={disabled} onClick={onOpenVideo}>
          Open video
        </Button>
      </div>
    </Notice>
  );
}
