// "Export results": the save dialog, the report in the writing the chosen file's extension
// asks for, and the file written whole.
import { writeTextAtomic } from "../../shell/atomicWrite";
import { dialogs, type FileFilter } from "../../shell/bridge/pageServices";
import { showError } from "../../shell/kit/dialogs";
import type { ActionRegistry } from "../model/actionRegistry";
import type { StepOutputs } from "../model/actionTypes";
import { buildResultReport, reportFormatOf, writeReport } from "./resultReport";
import type { RunSnapshot } from "./runTypes";
import type { WorkflowDefinition } from "../model/types";

export const EXPORT_FAILED_TITLE = "Could not export the results";

export const EXPORT_FILTERS: readonly FileFilter[] = [
  { name: "JSON (everything)", extensions: ["json"] },
  { name: "CSV (a row per file and step)", extensions: ["csv"] },
  { name: "Text (readable)", extensions: ["txt"] },
];

/** What the export reads of the run controller. */
export interface ExportableRun {
  getSnapshot(): RunSnapshot | null;
  getRunDefinition(): WorkflowDefinition | null;
  valueOf(jobKey: string, nodeId: string): StepOutputs | undefined;
}

/**
 * Asks where to save the current run's results and writes them there; answers the path
 * written, or null when the user cancelled, there was no run, or the export failed (the
 * failure is shown in a message box).
 */
export async function exportRunResults(run: ExportableRun, registry: ActionRegistry): Promise<string | null> {
  const snapshot = run.getSnapshot();
  const definition = run.getRunDefinition();
  if (!snapshot || !definition) return null;
  try {
    const path = await dialogs.save({
      title: "Export results",
      defaultPath: `${snapshot.workflowName} results.json`,
      filters: EXPORT_FILTERS.map((filter) => ({ ...filter, extensions: [...filter.extensions] })),
    });
    if (!path) return null;
    // The run may have gone on while the dialog was open: the file gets what it shows now.
    const report = buildResultReport({
      snapshot: run.getSnapshot() ?? snapshot,
      definition: run.getRunDefinition() ?? definition,
      registry,
      valueOf: (jobKey, nodeId) => run.valueOf(jobKey, nodeId),
    });
    await writeTextAtomic(path, writeReport(report, reportFormatOf(path)));
    return path;
  } catch (error) {
    await showError(EXPORT_FAILED_TITLE, error);
    return null;
  }
}
