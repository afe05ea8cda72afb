import { Link, useLocation } from "react-router";
import { Icon, StatusDot, cx } from "../kit";
import { useDependencySummary } from "../featureRegistry";
import { APP_ICON, NAV_MENUS, isEntryActive, showsUpdateCount, sidebarStatus, updatesTooltip, type NavEntry, type SidebarType } from "./navigation";

function EntryLink({ entry, active, count }: { entry: NavEntry; active: boolean; count: number }) {
  return (
    <Link
      to={entry.href}
      aria-current={active ? "page" : undefined}
      className={cx(
        "flex h-8 items-center gap-2.5 rounded-md px-2.5 text-sm transition-colors",
        active ? "bg-blue-600 text-white" : "text-slate-700 hover:bg-slate-200/70 dark:text-slate-300 dark:hover:bg-slate-800",
      )}
    >
      <Icon name={entry.icon} className="text-[18px]" />
      <span className="min-w-0 flex-1 truncate" data-nav-label>
        {entry.label}
      </span>
      {entry.tag && (
        <span
          className={cx(
            "rounded px-1.5 py-px text-[10px] font-semibold uppercase",
            active
              ? "bg-white/20 text-white"
              : (entry.tagTone ?? "success") === "success"
                ? "bg-emerald-100 text-emerald-700 dark:bg-emerald-900/60 dark:text-emerald-300"
                : "bg-slate-200 text-slate-600 dark:bg-slate-700 dark:text-slate-300",
          )}
        >
          {entry.tag}
        </span>
      )}
      {count > 0 && (
        <span
          title={updatesTooltip(count)}
          data-testid="update-count"
          className={cx("min-w-[18px] rounded-full px-1.5 text-center text-[11px] font-semibold", active ? "bg-white text-blue-700" : "bg-blue-600 text-white")}
        >
          {count}
        </span>
      )}
    </Link>
  );
}

/** The navigation menu of one kind, 224 pixels wide; its entry list scrolls by itself. */
export function Sidebar({ type }: { type: SidebarType }) {
  const menu = NAV_MENUS[type];
  const { pathname } = useLocation();
  const summary = useDependencySummary();
  const outdated = summary.outdated.length;
  const countFor = (entry: NavEntry, isFoot: boolean) => (showsUpdateCount(type, entry, isFoot) ? outdated : 0);
  const status = sidebarStatus(summary.checked, summary.coreReady);

  return (
    <nav aria-label={menu.title} className="flex h-full w-56 shrink-0 flex-col border-r border-slate-200 bg-slate-100 dark:border-slate-800 dark:bg-slate-950">
      <div className="flex flex-col gap-0.5 px-4 pb-3 pt-4">
        <div className="flex items-center gap-2">
          {type === "dashboard" ? (
            <img src={APP_ICON} alt="" className="h-6 w-6 rounded" />
          ) : (
            <Icon name={menu.titleIcon ?? "menu"} className="text-[22px] text-blue-600 dark:text-blue-400" />
          )}
          <span className="text-base font-semibold text-slate-900 dark:text-slate-100">{menu.title}</span>
        </div>
        {type === "dashboard" && (
          <div className="flex items-center gap-1.5 pl-0.5 text-xs text-slate-500 dark:text-slate-400" data-testid="sidebar-status">
            <StatusDot tone={status.tone} />
            <span>{status.text}</span>
          </div>
        )}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2">
        {menu.groups.map((group, index) => (
          <div key={group.heading ?? index} className="mb-3 flex flex-col gap-0.5">
            {group.heading && <div className="px-2.5 pb-1 pt-1 text-[11px] font-semibold uppercase tracking-wider text-slate-500">{group.heading}</div>}
            {group.entries.map((entry) => (
              <EntryLink key={entry.href + entry.label} entry={entry} active={isEntryActive(entry, pathname)} count={countFor(entry, false)} />
            ))}
          </div>
        ))}
      </div>
      <div className="border-t border-slate-200 p-2 dark:border-slate-800">
        <EntryLink entry={menu.foot} active={isEntryActive(menu.foot, pathname, type === "dashboard")} count={countFor(menu.foot, true)} />
      </div>
    </nav>
  );
}
