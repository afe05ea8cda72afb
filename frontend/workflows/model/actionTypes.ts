// What a registered action is: its ports, settings, checks and summary (the declarative half
// the editor and the checks read), and the contexts its run receives.
import type { PortValue, PortValueType } from "./portValues";
import type { SubtitleLayout } from "../../subtitles/subtitleLayout";
import type { IssueSeverity, IssueCode, WorkflowConfig } from "./types";
import type { StepServices } from "../host/hostTypes";

export type ActionCategory = "input" | "media" | "transcription" | "subtitles" | "output";

/** The categories in display order, with their labels. */
export const ACTION_CATEGORIES: readonly { id: ActionCategory; label: string }[] = [
  { id: "input", label: "Input" },
  { id: "media", label: "Media" },
  { id: "transcription", label: "Transcription" },
  { id: "subtitles", label: "Subtitles" },
  { id: "output", label: "Output" },
];

/** The capacity class a step runs in. */
export type ResourceClass = "light" | "media" | "whisper" | "network" | "compute";

export interface ActionInput {
  id: string;
  label: string;
  accepts: readonly PortValueType[];
  required: boolean;
  /** Takes only the listed types: an inspected video does not stand in for a video. */
  strict?: boolean;
}

export interface ActionOutput {
  id: string;
  label: string;
  type: PortValueType;
}

export interface SelectOption {
  value: string;
  label: string;
  hint?: string;
}

interface FieldBase {
  key: string;
  label: string;
  help?: string;
  /** The field is shown and checked only while this holds. */
  visibleWhen?: (config: WorkflowConfig) => boolean;
}

export interface NumberField extends FieldBase {
  kind: "number";
  min: number;
  max: number;
  step?: number;
  unit?: string;
}

export interface SelectField extends FieldBase {
  kind: "select";
  options: readonly SelectOption[];
}

/** A list the application supplies, such as the installed transcription models. */
export interface DynamicSelectField extends FieldBase {
  kind: "select-dynamic";
  source: "whisper-models";
}

export interface ToggleField extends FieldBase {
  kind: "toggle";
}

export interface TextField extends FieldBase {
  kind: "text";
  maxLength?: number;
  placeholder?: string;
  multiline?: boolean;
}

export interface FolderField extends FieldBase {
  kind: "folder";
}

export type CustomEditor = "paths" | "colour" | "cleanup-options" | "sync-options";

/** A setting with an editor of its own; the action's `validate` checks it. */
export interface CustomField extends FieldBase {
  kind: "custom";
  editor: CustomEditor;
}

export type SettingField = NumberField | SelectField | DynamicSelectField | ToggleField | TextField | FolderField | CustomField;

/** What a step needs from the computer and the user before it can run. */
export interface Requirements {
  /** Tool keys, such as "ffmpeg". */
  dependencies?: readonly string[];
  /** The AI translation service must be usable. */
  translation?: boolean;
  /** The user's own DeepSeek key. */
  deepseekKey?: boolean;
  whisperModel?: string;
}

/** Requirements with every key filled in. */
export interface ResolvedRequirements extends Requirements {
  dependencies: string[];
  translation: boolean;
  deepseekKey: boolean;
}

/** An issue an action's own check finds; the validation attaches it to the node. */
export interface ActionIssue {
  severity: IssueSeverity;
  code: IssueCode;
  message: string;
}

/** The values a step produced, keyed by output port id. */
export type StepOutputs = Record<string, PortValue>;

export type LogLevel = "info" | "warn" | "error";
export type StepLog = (message: string, level?: LogLevel) => void;

/** What the checks ask of the host: what is missing for a set of requirements, each as a sentence. */
export interface EnvironmentCheck {
  environmentProblems(requirements: Requirements): string[];
}

/** How many steps of each class may run at once. */
export type ResourceLimits = Record<ResourceClass, number>;

/** The facts of a path on disk. */
export interface PathFacts {
  exists: boolean;
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  /** Milliseconds since the Unix epoch. */
  modified: number;
}

/**
 * The single door of workflow runs to the back end and the other screens' services: what the
 * runner itself asks of it, and the steps' own operations (`StepServices`).
 */
export interface WorkflowHost extends EnvironmentCheck, StepServices {
  /**
   * Brings what the host knows of the stored AI key and the installed models up to date, so the
   * checks and `secrets` that answer at once answer for the present.
   */
  refresh(): Promise<void>;
  /** Read afresh every time a step is about to start. */
  limits(): ResourceLimits;
  pathInfo(path: string): Promise<PathFacts>;
  exists(path: string): Promise<boolean>;
  /** Makes the run's scratch folder and answers its path. */
  createScratch(runId: string): Promise<string>;
  /** Removes a scratch file or the scratch folder. */
  removeScratch(path: string): Promise<void>;
  /** The user's subtitle layout settings; a step that uses them depends on their values. */
  subtitleLayout(): SubtitleLayout;
  /** Texts never to show or record, such as the user's AI key. */
  secrets(): string[];
}

/** One file of a run. */
export interface JobInfo {
  /** "{source node id}|{normalised item key}". */
  key: string;
  /** 1-based, in expansion order. */
  number: number;
  label: string;
  sourcePath: string;
  /** The folder part of the path below the folder the user added; "" otherwise. */
  relativeDir: string;
}

export interface RunHooks {
  isInputPath(path: string): boolean;
  /** Claims a destination for this run; false when another job already claimed it. */
  claimOutput(path: string): boolean;
  isOutputPath(path: string): boolean;
  /** A scratch file to delete once the job has succeeded. */
  registerTemp(path: string): void;
  /** Stops the run from starting new files. */
  requestStop(message: string): void;
}

export interface ExecuteContext {
  /** Merged with the action's defaults. */
  config: WorkflowConfig;
  /** Input port id to the value on it. */
  inputs: Record<string, PortValue>;
  job: JobInfo;
  /** The step's node: two steps of one job keep their scratch files apart by it. */
  nodeId: string;
  signal: AbortSignal;
  scratchDir: string;
  /** How many steps of this kind may usefully run at once. */
  parallel: number;
  host: WorkflowHost;
  run: RunHooks;
  /** A fraction from 0 to 1, or none while the step cannot tell; the message replaces the step's. */
  progress(fraction?: number, message?: string): void;
  log: StepLog;
}

export interface ExpandContext {
  host: WorkflowHost;
  signal: AbortSignal;
  log: StepLog;
}

/** One file an input step found. */
export interface InputItem {
  /** Identity for de-duplication. */
  key: string;
  label: string;
  path: string;
  relativeDir: string;
  /** Found by scanning a folder rather than added directly. */
  viaFolder: boolean;
  /** The input step's output values for this file. */
  load(context: ExpandContext): Promise<StepOutputs>;
}

export interface ExpandResult {
  items: InputItem[];
  /** Entries that could not be used, with the reason. */
  skipped: { path: string; reason: string }[];
}

export interface ActionDefinition {
  id: string;
  /** The version of the action's settings format. */
  version: number;
  title: string;
  description: string;
  category: ActionCategory;
  /** A Material Symbols icon name. */
  icon: string;
  inputs: readonly ActionInput[];
  outputs: readonly ActionOutput[];
  /** The default settings; read afresh each time where they follow the user's settings. */
  readonly defaults: WorkflowConfig;
  fields: readonly SettingField[];
  /** The action's own checks of the merged settings. */
  validate(config: WorkflowConfig): ActionIssue[];
  /** The one-line summary on the card, from the merged settings. */
  summarize?(config: WorkflowConfig): string;
  requires?: Requirements | ((config: WorkflowConfig) => Requirements);
  resource: ResourceClass;
  /** The result depends on the user's subtitle layout settings. */
  usesLayout?: boolean;
  /** A source: turns its settings into input items. */
  expand?(config: WorkflowConfig, context: ExpandContext): Promise<ExpandResult>;
  /** A step: turns input values into output values. */
  execute?(context: ExecuteContext): Promise<StepOutputs>;
  /** A short text about what the step produced. */
  describe?(outputs: StepOutputs): string;
  /** The settings saved with an older version, upgraded. */
  migrate?(config: WorkflowConfig, fromVersion: number): WorkflowConfig;
}
