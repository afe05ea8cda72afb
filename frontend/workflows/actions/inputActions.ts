// The three input steps: the files and folders a run takes its jobs from.
import { formatCount } from "../../shell/kit/format";
import type { ActionDefinition, ActionIssue, SettingField } from "../model/actionTypes";
import type { WorkflowConfig } from "../model/types";
import { describeSubtitles, expandConvertible, expandMedia, expandSubtitles } from "./inputSources";

const pathListFields: readonly SettingField[] = [
  { key: "paths", label: "Files and folders", kind: "custom", editor: "paths" },
  {
    key: "includeSubfolders",
    label: "Include subfolders",
    kind: "toggle",
    help: "When a folder is added, also take the files in the folders inside it.",
  },
];

function checkPathList(config: WorkflowConfig): ActionIssue[] {
  const paths = config.paths;
  if (!Array.isArray(paths) || paths.some((path) => typeof path !== "string")) {
    return [{ severity: "error", code: "invalid-setting", message: "The list of files is damaged." }];
  }
  if (paths.length === 0) {
    return [
      {
        severity: "warning",
        code: "empty-input",
        message: "No files have been added yet. Add files or a folder, or drop them on this screen.",
      },
    ];
  }
  return [];
}

function summarizePathList(config: WorkflowConfig): string {
  const count = Array.isArray(config.paths) ? config.paths.length : 0;
  return count === 0 ? "Nothing added yet" : formatCount(count, "file or folder", "files or folders");
}

/** An input step over a list of files and folders. */
function pathListInput(
  own: Pick<ActionDefinition, "id" | "title" | "description" | "icon" | "outputs" | "expand" | "describe">,
): ActionDefinition {
  return {
    ...own,
    version: 1,
    category: "input",
    inputs: [],
    defaults: { paths: [], includeSubfolders: true },
    fields: pathListFields,
    validate: checkPathList,
    summarize: summarizePathList,
    resource: "light",
  };
}

export const inputMediaAction = pathListInput({
  id: "input.media",
  title: "Video or audio files",
  description: "Videos or audio recordings (MP3, WAV, M4A…) to process: drop files or a folder, or pick them.",
  icon: "video_file",
  outputs: [{ id: "media", label: "Video", type: "media-file" }],
  expand: expandMedia,
  describe: () => "Video",
});

export const inputSubtitlesAction = pathListInput({
  id: "input.subtitles",
  title: "Subtitle files",
  description: "Existing subtitles (SRT, WebVTT, ASS): drop files or a folder, or pick them.",
  icon: "subtitles",
  outputs: [{ id: "subtitles", label: "Subtitles", type: "subtitles" }],
  expand: expandSubtitles,
  describe: describeSubtitles,
});

export const inputConvertibleAction = pathListInput({
  id: "input.convertible",
  title: "Image subtitle files",
  description: "PGS (.sup), VobSub (.idx with its .sub) or MicroDVD (.sub) files, to turn into text with Convert.",
  icon: "image",
  outputs: [{ id: "file", label: "Subtitle file", type: "raw-subtitle-file" }],
  expand: expandConvertible,
});
