// The Extract and Embed screens' word on missing tools: after the dependency check, while
// FFmpeg or FFprobe is missing, nothing can start and a notice names what is missing.

export interface ToolsState {
  /** Whether the tools must be set up before any job can start. */
  setupRequired: boolean;
  /** The notice's text, when there is one to show. */
  notice: string | null;
}

export const TOOLS_MISSING_TITLE = "Required tools missing";

/** `purpose` ends the sentence: "{FFmpeg and FFprobe} are needed to {purpose}." */
export function toolsState(checked: boolean, coreReady: boolean, missing: readonly string[], purpose: string): ToolsState {
  const setupRequired = checked && !coreReady;
  const notice = setupRequired && missing.length > 0 ? `${missing.join(" and ")} are needed to ${purpose}.` : null;
  return { setupRequired, notice };
}
