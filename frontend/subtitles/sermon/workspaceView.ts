// What the sermon workspace shows, worked out from the project and the running jobs: the
// segments' start times and marks, the segment under the playhead, the notices and the states
// of the job buttons.
import { languageName } from "../../shell/languages";
import type { BibleReference } from "../bible/bibleReference";
import type { SubtitleBlock } from "../subtitleBlock";
import type { SermonJobs } from "./sermonJobs";
import { cleanupModeLabel, type SermonProject } from "./sermonRecords";

/** "h:mm:ss" of a start time in seconds (whole seconds, rounded down). */
export function segmentClock(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${Math.floor(total / 3600)}:${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`;
}

/** The segment under the playhead: the one whose time span holds it. */
export function segmentAtTime(segments: readonly SubtitleBlock[], time: number): string | null {
  return segments.find((segment) => segment.startTime <= time && time < segment.endTime)?.id ?? null;
}

/** The segments in which a reference (not ignored) starts. */
export function segmentsWithReferences(references: readonly BibleReference[]): Set<string> {
  return new Set(references.filter((reference) => reference.status !== "ignored").map((reference) => reference.startSegmentId));
}

export type WorkspaceNoticeKind = "cleanup-without-key" | "translation-outdated";

export interface WorkspaceNotice {
  kind: WorkspaceNoticeKind;
  tone: "warning" | "info";
  text: string;
}

/** The workspace's own notices (the job manager's come beside them). */
export function workspaceNotices(project: SermonProject, hasDeepSeekKey: boolean): WorkspaceNotice[] {
  const notices: WorkspaceNotice[] = [];
  if (project.segments.length === 0 && project.cleanupMode !== "verbatim" && !hasDeepSeekKey) {
    notices.push({
      kind: "cleanup-without-key",
      tone: "warning",
      text: `Cleanup mode is set to ${cleanupModeLabel(project.cleanupMode)}, but no DeepSeek API key is configured — transcription will produce the verbatim transcript.`,
    });
  }
  if (project.translation?.outdated) {
    notices.push({
      kind: "translation-outdated",
      tone: "warning",
      text: `The transcript changed after it was translated, so the ${languageName(project.translation.targetLanguage)} translation may not match it any more.`,
    });
  }
  return notices;
}

export interface JobButtonState {
  label: string;
  disabled: boolean;
  /** Why it is disabled. */
  reason: string | null;
}

export const TRANSCRIPT_REPLACE_POINTS = ["Your edits to the transcript are lost.", "Bible references are detected again — accepted, ignored and corrected ones are not kept."];

/** The points of "Transcribe this sermon again?". */
export function retranscribePoints(project: SermonProject): string[] {
  const points = [...TRANSCRIPT_REPLACE_POINTS];
  if (project.translation) points.push(`The ${languageName(project.translation.targetLanguage)} translation is removed.`);
  return points;
}

export function transcribeButton(project: SermonProject, recordingMissing: boolean, jobs: SermonJobs): JobButtonState {
  const label = project.segments.length > 0 ? "Re-transcribe" : "Transcribe";
  if (jobs.getJob(project.id, "transcribe")) return { label, disabled: true, reason: null };
  if (recordingMissing) return { label, disabled: true, reason: "Relink the recording first" };
  const blocked = jobs.blockedReason(project.id, "transcribe");
  return { label, disabled: blocked !== null, reason: blocked };
}

export function translateButton(project: SermonProject, hasDeepSeekKey: boolean, jobs: SermonJobs): JobButtonState {
  const label = "Translate";
  if (project.segments.length === 0) return { label, disabled: true, reason: null };
  if (!hasDeepSeekKey) return { label, disabled: true, reason: "Configure a DeepSeek API key in AI Providers settings" };
  const blocked = jobs.blockedReason(project.id, "translate");
  return { label, disabled: blocked !== null, reason: blocked };
}
