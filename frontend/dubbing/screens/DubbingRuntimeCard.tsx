// The notice that offers to install the dubbing runtime; nothing once it is installed or
// before the tools have been checked.
import { useDependencies } from "../../dependencies/useDependencies";
import { Button, cx, Notice, ProgressBar } from "../../shell/kit";

export const RUNTIME_ID = "dubbing-runtime";
const BUSY = new Set(["downloading", "extracting"]);

export function DubbingRuntimeCard({ className }: { className?: string }) {
  const { dependencies, getDownloadProgress, install, cancelInstall } = useDependencies();
  const entry = dependencies[RUNTIME_ID];
  if (!entry || entry.installed) return null;
  if (!entry.supported) {
    return (
      <Notice tone="warning" title="Dubbing is not available on this system" className={className}>
        The dubbing runtime is only available on Windows for now. You can still prepare a project here, but it cannot be dubbed.
      </Notice>
    );
  }
  // A runtime this build cannot install gets the true reason and no button that can only fail.
  if (entry.not_installable) {
    return (
      <Notice tone="warning" title="The dubbing runtime is not installed" className={className}>
        <p>Dubbing runs on your computer with a private runtime of several gigabytes (voice models included). Nothing is dubbed until it is installed.</p>
        <p className="mt-1">{entry.not_installable}</p>
      </Notice>
    );
  }
  const progress = getDownloadProgress(RUNTIME_ID);
  const busy = progress !== null && BUSY.has(progress.status);
  const failed = progress?.status === "error" && !busy;
  const action = busy ? (
    <Button variant="ghost" size="sm" onClick={() => void cancelInstall(RUNTIME_ID)}>
      Cancel
    </Button>
  ) : (
    <Button variant="primary" size="sm" icon="download" onClick={() => void install(RUNTIME_ID)}>
      {failed ? "Retry" : "Install"}
    </Button>
  );
  return (
    <Notice tone="warning" title="The dubbing runtime is not installed" action={action} className={className}>
      <p>Dubbing runs on your computer with a private runtime of several gigabytes (voice models included). Nothing is dubbed until it is installed.</p>
      {busy && <ProgressBar className="mt-2" value={progress.percentage ?? 0} label={progress.message || "Installing…"} />}
      {failed && <p className={cx("mt-1 text-red-700 dark:text-red-300")}>{progress.message}</p>}
    </Notice>
  );
}
