import { useEffect, useState } from "react";
import { Button, Modal } from "../kit";
import { useStore } from "../store";
import { taskRegistry as pageRegistry, useTasks, type TaskRegistry } from "../taskRegistry";
import { useEvent } from "../useEvent";
import { QuitFlow, type QuitCalls } from "./quitFlow";

export interface QuitGuardProps {
  registry?: TaskRegistry;
  calls?: QuitCalls;
}

/** Answers the program's "quit-requested" and asks the user when work is still running. */
export function QuitGuard({ registry = pageRegistry, calls }: QuitGuardProps) {
  const [flow] = useState(() => new QuitFlow(registry, calls));
  useEffect(() => flow.watchTasks(), [flow]);
  useEvent("quit-requested", () => void flow.onQuitRequested());
  const state = useStore({ subscribe: flow.subscribe, getSnapshot: flow.getState });
  const tasks = useTasks(registry);
  const open = state.requested && tasks.size > 0;

  return (
    <Modal
      open={open}
      onClose={flow.keepWorking}
      hideClose
      size="md"
      title="Work in progress"
      description="Quitting now will stop the following, and any progress will be lost:"
      footer={
        <>
          <Button variant="ghost" disabled={state.quitting} onClick={flow.keepWorking}>
            Keep working
          </Button>
          <Button variant="danger" loading={state.quitting} onClick={() => void flow.quitAnyway()}>
            Quit anyway
          </Button>
        </>
      }
    >
      <ul className="flex flex-col gap-1.5">
        {[...tasks].map(([key, task]) => (
          <li key={key} className="flex items-center gap-2 text-sm">
            <span aria-hidden="true" className="h-1.5 w-1.5 shrink-0 rounded-full bg-amber-500" />
            <span className="min-w-0 truncate">{task.label}</span>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
