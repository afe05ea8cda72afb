// The run of Export: a subtitle file or an audio file saved under the name its template gives,
// beside the source or in the chosen folder, never over one of the run's input files, never
// under a name another file of the run took, and over an existing file only when asked.
import { dirName } from "../../shell/bridge/pageServices";
import { countWords, fileNameOf, joinPath, requiredInput } from "../model/actionRules";
import type { ExecuteContext, StepOutputs } from "../model/actionTypes";
import type { OutputFileValue } from "../model/portValues";
import { isOn, textSetting } from "./configValues";
import { buildFileName, candidateNames, templateValues } from "./exportNames";

type OnExisting = "unique" | "skip" | "fail" | "replace";

function onExistingOf(context: ExecuteContext): OnExisting {
  const mode = context.config.onExisting;
  return mode === "skip" || mode === "fail" || mode === "replace" ? mode : "unique";
}

/** The folder to save in: the chosen one (with the file's subfolder when kept), else the source's own. */
function targetFolder(context: ExecuteContext, sourcePath: string): string {
  const { config, job } = context;
  if (config.destination === "folder") {
    const folder = textSetting(config, "folder");
    return isOn(config, "keepSubfolders") && job.relativeDir !== "" ? joinPath(folder, ...job.relativeDir.split("/")) : folder;
  }
  const folder = dirName(sourcePath);
  if (folder === "") throw new Error("This file has no folder to save beside. Choose a folder in the Export settings.");
  return folder;
}

export async function runExport(context: ExecuteContext): Promise<StepOutputs> {
  const value = requiredInput(context.inputs, "file", "subtitle-file", "audio-asset");
  const sourcePath = value.sourcePath || context.job.sourcePath;
  const base = buildFileName(textSetting(context.config, "template"), templateValues(value, sourcePath));
  if (base === "") throw new Error("The file name template produced an empty name for this file.");
  const folder = targetFolder(context, sourcePath);
  const mode = onExistingOf(context);
  const kind: OutputFileValue["kind"] = value.type === "audio-asset" ? "audio" : "subtitles";
  const file = value.type === "audio-asset" ? { source: value.path, content: null } : { source: null, content: value.content };

  // Names passed over because a file already has them: existing files and the run's inputs.
  let taken = 0;
  for (const name of candidateNames(base, value.format, mode === "unique")) {
    const path = joinPath(folder, name);
    if (context.run.isInputPath(path)) {
      if (mode === "unique") {
        taken += 1;
        continue;
      }
      throw new Error(`${name} is one of the files this workflow is reading, and it will not overwrite its own input. Change the file name or the folder.`);
    }
    if (!context.run.claimOutput(path)) {
      if (mode === "unique") continue;
      throw new Error(
        `Another file in this run is also being saved as ${name}. Change the file name so each file gets its own (for example with {filename}), or choose "Keep both".`,
      );
    }
    const outcome = await context.host.placeFile({ ...file, destination: path, replace: mode === "replace" });
    if (outcome.status === "placed") {
      if (taken > 0) {
        const already = taken === 1 ? "A file with the usual name already existed" : `${countWords(taken, "file")} with the usual name already existed`;
        context.log(`${already}; saved as ${name}.`);
      }
      if (outcome.replaced) context.log(`Replaced the existing ${name}.`, "warn");
      return { saved: { type: "output-file", path, kind, skipped: false, replaced: outcome.replaced } };
    }
    if (mode === "unique") {
      taken += 1;
      continue;
    }
    if (mode === "skip") {
      context.log(`${name} already exists; left as it is.`, "warn");
      return { saved: { type: "output-file", path, kind, skipped: true, replaced: false } };
    }
    throw new Error(`${name} already exists in ${folder}. Choose another name, or change "If the file exists".`);
  }
  throw new Error(`No free file name was found for ${base}.${value.format} in ${folder}.`);
}

/** "Saved {file name}", or "Left {file name} as it was" for an existing file left alone (Export and Embed in video). */
export function describeSaved(outputs: StepOutputs): string {
  const saved = outputs.saved;
  if (saved?.type !== "output-file") return "";
  return saved.skipped ? `Left ${fileNameOf(saved.path)} as it was` : `Saved ${fileNameOf(saved.path)}`;
}
