// The 21 workflow actions in registration order, which is also their order in the step picker.
import { ActionRegistry } from "../model/actionRegistry";
import type { ActionDefinition } from "../model/actionTypes";
import { inputConvertibleAction, inputMediaAction, inputSubtitlesAction } from "./inputActions";
import {
  extractAudioAction,
  extractImageSubtitlesAction,
  extractSubtitlesAction,
  inspectMediaAction,
  selectAudioAction,
} from "./mediaActions";
import { embedAction, exportAction } from "./outputActions";
import {
  aiCleanupAction,
  cleanupAction,
  colorAction,
  convertAction,
  makeFileAction,
  positionAction,
  shiftAction,
  shiftSectionAction,
  syncAction,
  transcribeAction,
  translateAction,
} from "./subtitleActions";

export const WORKFLOW_ACTIONS: readonly ActionDefinition[] = [
  inputMediaAction,
  inputSubtitlesAction,
  inputConvertibleAction,
  inspectMediaAction,
  selectAudioAction,
  extractAudioAction,
  transcribeAction,
  convertAction,
  cleanupAction,
  translateAction,
  makeFileAction,
  syncAction,
  aiCleanupAction,
  extractSubtitlesAction,
  extractImageSubtitlesAction,
  embedAction,
  shiftAction,
  shiftSectionAction,
  colorAction,
  positionAction,
  exportAction,
];

export function createActionRegistry(): ActionRegistry {
  const registry = new ActionRegistry();
  for (const action of WORKFLOW_ACTIONS) registry.register(action);
  return registry;
}

/** The application's one registry. */
export const actionRegistry: ActionRegistry = createActionRegistry();
