// The two output steps (their runs are in embedStep.ts and exportStep.ts): subtitles embedded
// in a new copy of the video, and a result saved under a predictable name.
import { isFullFolderPath } from "../model/actionRules";
import type { ActionDefinition, ActionIssue } from "../model/actionTypes";
import { isOn, textSetting } from "./configValues";
import { runEmbed } from "./embedStep";
import { nameTemplateProblem } from "./exportNames";
import { describeSaved, runExport } from "./exportStep";

export const embedAction: ActionDefinition = {
  id: "media.embed",
  version: 1,
  title: "Embed in video",
  description:
    "Adds subtitles to the video as tracks and saves a new copy beside it, named “… .subs”. The picture and sound are copied, not re-encoded.",
  category: "output",
  icon: "subtitles",
  inputs: [
    { id: "media", label: "Video", accepts: ["media-file"], required: true },
    { id: "file", label: "Subtitle file", accepts: ["subtitle-file"], required: false },
    { id: "extra", label: "Second subtitle file", accepts: ["subtitle-file"], required: false },
  ],
  outputs: [{ id: "saved", label: "Video with subtitles", type: "output-file" }],
  defaults: { makeDefault: true, removeExisting: false, sidecars: false },
  fields: [
    { key: "makeDefault", label: "Make the first one the default subtitle", kind: "toggle", help: "Players show it without being asked." },
    { key: "removeExisting", label: "Remove the subtitle tracks the video already has", kind: "toggle" },
    {
      key: "sidecars",
      label: "Also add the subtitle files beside the video",
      kind: "toggle",
      help: "SRT, ASS and WebVTT files in the same folder whose names start with the video’s (Film.en.srt for Film.mkv). Their language comes from the name.",
    },
  ],
  validate: () => [],
  summarize: (config) =>
    `${isOn(config, "removeExisting") ? "Replaces its subtitle tracks" : "Adds subtitle tracks"}${isOn(config, "sidecars") ? ", with the files beside it" : ""}`,
  requires: { dependencies: ["ffmpeg"] },
  resource: "compute",
  execute: runEmbed,
  describe: describeSaved,
};

function invalid(message: string): ActionIssue {
  return { severity: "error", code: "invalid-setting", message };
}

export const exportAction: ActionDefinition = {
  id: "export",
  version: 1,
  title: "Export",
  description: "Saves the result to a folder, with a predictable name. Never overwrites unless you say so.",
  category: "output",
  icon: "save",
  inputs: [{ id: "file", label: "File", accepts: ["subtitle-file", "audio-asset"], required: true }],
  outputs: [{ id: "saved", label: "Saved file", type: "output-file" }],
  defaults: {
    destination: "beside-source",
    folder: "",
    keepSubfolders: true,
    template: "{name}.{language}",
    onExisting: "unique",
  },
  fields: [
    {
      key: "destination",
      label: "Save to",
      kind: "select",
      options: [
        { value: "beside-source", label: "Next to the original file" },
        { value: "folder", label: "A folder" },
      ],
    },
    { key: "folder", label: "Folder", kind: "folder", visibleWhen: (config) => config.destination === "folder" },
    {
      key: "keepSubfolders",
      label: "Keep subfolders",
      kind: "toggle",
      help: "Recreate the input folder’s structure under this folder, so files with the same name do not collide.",
      visibleWhen: (config) => config.destination === "folder",
    },
    {
      key: "template",
      label: "File name",
      kind: "text",
      maxLength: 200,
      placeholder: "{name}.{language}",
      help: "Placeholders: {name} the original name, {filename} with any language tag, {language}, {track} the audio track number. The extension is added.",
    },
    {
      key: "onExisting",
      label: "If the file exists",
      kind: "select",
      options: [
        { value: "unique", label: "Keep both: add (2), (3)…" },
        { value: "skip", label: "Skip: leave the existing file" },
        { value: "fail", label: "Fail that file" },
        { value: "replace", label: "Replace it" },
      ],
      help: "A workflow never replaces one of its own input files, whatever this says.",
    },
  ],
  validate(config) {
    const issues: ActionIssue[] = [];
    const templateProblem = nameTemplateProblem(textSetting(config, "template"));
    if (templateProblem !== null) issues.push(invalid(templateProblem));
    if (config.destination === "folder") {
      const folder = textSetting(config, "folder");
      if (folder.trim() === "") issues.push(invalid("Choose the folder to save to."));
      else if (!isFullFolderPath(folder)) {
        issues.push(invalid(`“${folder}” is not a full folder path on this computer. Choose the folder again.`));
      }
    }
    return issues;
  },
  summarize: (config) =>
    `${config.destination === "folder" ? "Folder" : "Next to original"} · ${textSetting(config, "template")}`,
  resource: "light",
  execute: runExport,
  describe: describeSaved,
};
