// A step's lines in the run's log. Both the actions' contexts and the host's operations take it.

export type LogLevel = "info" | "warn" | "error";
export type StepLog = (message: string, level?: LogLevel) => void;
