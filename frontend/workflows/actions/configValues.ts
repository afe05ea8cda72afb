// Typed reads of a step's merged settings, for checks and summaries that must not trust them.
import type { WorkflowConfig } from "../model/types";

/** The value when it is text, else "". */
export function textSetting(config: WorkflowConfig, key: string): string {
  const value = config[key];
  return typeof value === "string" ? value : "";
}

/** The value when it is a finite number, else NaN. */
export function numberSetting(config: WorkflowConfig, key: string): number {
  const value = config[key];
  return typeof value === "number" && Number.isFinite(value) ? value : Number.NaN;
}

/** True only for the boolean true. */
export function isOn(config: WorkflowConfig, key: string): boolean {
  return config[key] === true;
}
