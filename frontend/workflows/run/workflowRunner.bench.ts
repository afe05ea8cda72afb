// 1,000 files through three instant steps: the run's wall time and the most files one
// scheduler pass looked at. Run with `npx vitest bench --run workflows/run/workflowRunner.bench.ts`.
import { bench, describe } from "vitest";
import { RunKit, subtitleWorkflow } from "./runnerTestKit";
import { WorkflowRunner } from "./workflowRunner";

const FILES = 1000;
let mostJobs = 0;

describe("workflow runner", () => {
  bench(
    `${FILES} files, three instant steps`,
    async () => {
      const kit = new RunKit();
      kit.host.limitsTable.whisper = 8;
      const paths = Array.from({ length: FILES }, (_, i) => `/bench/${i}.mkv`);
      const runner = new WorkflowRunner({
        runId: "run-bench",
        definition: subtitleWorkflow(paths),
        registry: kit.registry,
        host: kit.host,
        retryOnly: false,
        knownOutputs: [],
      });
      const snapshot = await runner.start();
      if (snapshot.counts.succeeded !== FILES) throw new Error(`only ${snapshot.counts.succeeded} files succeeded`);
      mostJobs = Math.max(mostJobs, runner.mostJobsInOnePass);
    },
    {
      iterations: 5,
      teardown: () => console.log(`most files looked at in one scheduler pass: ${mostJobs}`),
    },
  );
});
