// A screen's run controller, tied to its opened document: a new document (or none) clears the
// result and aborts the run, and leaving the screen aborts it too.
import { useLayoutEffect, useState } from "react";
import { useStore } from "./store";
import { RunController, type AfterStop, type RunWork } from "./runController";

export interface ToolRun<R> {
  result: R | null;
  isRunning: boolean;
  start: (work: RunWork<R>, afterStop?: AfterStop<R>) => Promise<void>;
  stop: () => void;
  /** The controller itself, for a store that starts runs of its own. */
  controller: RunController<R>;
}

/** `document` is the opened document's value; a change of its identity counts as another document. */
export function useToolRun<R>(document: unknown, errorTitle: string): ToolRun<R> {
  const [controller] = useState(() => new RunController<R>(errorTitle));
  const { result, isRunning } = useStore(controller);
  // Before the page paints the new document, so the old result is never shown against it.
  useLayoutEffect(() => () => controller.documentChanged(), [controller, document]);
  return {
    result,
    isRunning,
    start: (work, afterStop) => controller.start(work, afterStop),
    stop: () => controller.stop(),
    controller,
  };
}
