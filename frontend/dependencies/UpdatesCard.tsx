// The tool update check on the Dependencies screen: what is outdated, when it was last
// checked, which sources could not be reached, and the switch for automatic updates.
import { useEffect, useState } from "react";
import { getClock } from "../shell/clock";
import { Button, Card, SettingRow, Switch } from "../shell/kit";
import { updatesHeading, updatesLine } from "./dependencyCards";
import type { UpdateStatus } from "./store";

export interface UpdatesCardProps {
  status: UpdateStatus;
  outdated: readonly string[];
  autoUpdate: boolean;
  /** Some tool is installing: "Update all" waits. */
  busy: boolean;
  onCheck: () => void;
  onUpdateAll: () => void;
  onAutoUpdateChange: (on: boolean) => void;
}

const MINUTE_MS = 60_000;

/** The current time, moved on every minute so "Checked … ago" stays true while the screen is open. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => getClock().now());
  useEffect(() => {
    let live = true;
    const tick = async () => {
      while (live) {
        await getClock().sleep(MINUTE_MS);
        if (live) setNow(getClock().now());
      }
    };
    void tick();
    return () => {
      live = false;
    };
  }, []);
  return now;
}

export function UpdatesCard({ status, outdated, autoUpdate, busy, onCheck, onUpdateAll, onAutoUpdateChange }: UpdatesCardProps) {
  const now = useMinuteClock();
  return (
    <Card className="flex flex-col gap-3" data-testid="updates-card">
      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-0 flex-1">
          <h3 className="text-sm font-semibold text-slate-900 dark:text-slate-100">{updatesHeading(status, outdated.length)}</h3>
          <p className="text-xs text-slate-500 dark:text-slate-400">{updatesLine(status, outdated, Math.max(now, getClock().now()))}</p>
        </div>
        <Button icon="refresh" loading={status.checking} title="Look for newer versions and re-check what is installed" onClick={onCheck}>
          Check now
        </Button>
        {outdated.length > 0 && (
          <Button variant="primary" icon="update" disabled={busy} onClick={onUpdateAll}>
            Update all
          </Button>
        )}
      </div>
      <div className="border-t border-slate-200 pt-1 dark:border-slate-700">
        <SettingRow
          title="Update automatically"
          description="Installs new versions in the background, only while nothing else is running. Only happens while the app is open, and a failed update leaves the current version in place."
          control={<Switch label="Update dependencies automatically" checked={autoUpdate} onChange={onAutoUpdateChange} />}
        />
      </div>
    </Card>
  );
}
