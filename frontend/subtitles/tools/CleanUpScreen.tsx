// Clean Up: the rule-based cleaner of the back end on one file, shown before it is saved.
import { useEffect, useState } from "react";
import { Notice } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { CleanupOptionsEditor } from "../../workflows/screen/settings/CleanupOptionsEditor";
import { DEFAULT_CLEANUP_OPTIONS, summariseCleanupStats, type CleanupOptions } from "../cleanupService";
import { CleanupRun } from "./cleanupRun";
import { SubtitleToolFrame } from "./SubtitleToolFrame";
import { createBlockToolDocument } from "./toolDocument";
import { useToolDocument } from "./useToolDocument";

export function CleanUpScreen() {
  const [document, { opened }] = useToolDocument(createBlockToolDocument);
  const [options, setOptions] = useState<CleanupOptions>(() => ({ ...DEFAULT_CLEANUP_OPTIONS }));
  const [cleanup] = useState(() => new CleanupRun());
  const { result, error } = useStore(cleanup);

  useEffect(() => {
    void cleanup.run(opened, options);
  }, [cleanup, opened, options]);
  useEffect(() => () => cleanup.stop(), [cleanup]);

  let notice = null;
  if (error !== null) {
    notice = (
      <Notice tone="danger" title="Cleanup failed">
        {error}
      </Notice>
    );
  } else if (result !== null) {
    notice = <Notice title="With these options">{summariseCleanupStats(result.stats)}</Notice>;
  }

  return (
    <SubtitleToolFrame
      title="Clean Up"
      subtitle="Remove SDH, credits and clutter, and repair timing"
      icon="cleaning_services"
      emptyText="Open an SRT, VTT or ASS file to strip hearing-impaired descriptions, credits and ads, merge repeats and fix overlapping timings. Or drop one anywhere on this window."
      document={document}
      controls={<CleanupOptionsEditor options={options} onChange={(patch) => setOptions((previous) => ({ ...previous, ...patch }))} />}
      notice={notice}
      result={result?.blocks ?? null}
    />
  );
}
