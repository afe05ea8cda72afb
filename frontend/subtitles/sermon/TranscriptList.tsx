// The workspace's transcript: one row per segment with its start as a seek button, a book
// mark where a Bible reference starts, and its text to edit; the segment under the playhead
// is highlighted.
import { memo } from "react";
import { Icon, TextArea, cx } from "../../shell/kit";
import type { SubtitleBlock } from "../subtitleBlock";
import { segmentClock } from "./workspaceView";

export interface TranscriptListProps {
  segments: readonly SubtitleBlock[];
  activeId: string | null;
  referenceStarts: ReadonlySet<string>;
  onSeek: (seconds: number) => void;
  onEdit: (segmentId: string, text: string) => void;
}

const SegmentRow = memo(function SegmentRow({
  segment,
  active,
  hasReference,
  onSeek,
  onEdit,
}: {
  segment: SubtitleBlock;
  active: boolean;
  hasReference: boolean;
  onSeek: (seconds: number) => void;
  onEdit: (segmentId: string, text: string) => void;
}) {
  return (
    <li
      data-segment-id={segment.id}
      aria-current={active ? "true" : undefined}
      className={cx("flex items-start gap-3 rounded-md px-2 py-1.5", active ? "bg-blue-50 ring-1 ring-blue-300 dark:bg-blue-950/40 dark:ring-blue-800" : undefined)}
    >
      <button
        type="button"
        className="mt-1 w-16 shrink-0 text-left font-mono text-xs tabular-nums text-blue-700 hover:underline dark:text-blue-300"
        title="Play from here"
        onClick={() => onSeek(segment.startTime)}
      >
        {segmentClock(segment.startTime)}
      </button>
      <span className="mt-1 w-5 shrink-0" title={hasReference ? "A Bible reference starts here" : undefined}>
        {hasReference && <Icon name="menu_book" className="text-[18px] text-amber-600 dark:text-amber-400" />}
      </span>
      <TextArea
        aria-label={`Segment at ${segmentClock(segment.startTime)}`}
        rows={Math.max(1, Math.ceil(segment.text.length / 90))}
        textareaSize="sm"
        value={segment.text}
        onChange={(event) => onEdit(segment.id, event.target.value)}
        className="flex-1 resize-y"
      />
    </li>
  );
});

export function TranscriptList({ segments, activeId, referenceStarts, onSeek, onEdit }: TranscriptListProps) {
  return (
    <ol className="flex flex-col gap-1" aria-label="Transcript">
      {segments.map((segment) => (
        <SegmentRow
          key={segment.id}
          segment={segment}
          active={segment.id === activeId}
          hasReference={referenceStarts.has(segment.id)}
          onSeek={onSeek}
          onEdit={onEdit}
        />
      ))}
    </ol>
  );
}
