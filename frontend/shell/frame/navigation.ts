// The four sidebar menus as data, and the rules that decide which entry is active.

export type SidebarType = "dashboard" | "tools" | "sermon" | "settings";

export interface NavEntry {
  icon: string;
  label: string;
  href: string;
  tag?: string;
  tagTone?: "success" | "neutral";
  count?: number;
}

export interface NavGroup {
  heading?: string;
  entries: NavEntry[];
}

export interface NavMenu {
  title: string;
  /** Icon before the title; the main menu shows the application icon instead. */
  titleIcon?: string;
  groups: NavGroup[];
  /** The entry at the foot, below a rule. */
  foot: NavEntry;
}

export const APP_ICON = "/app-icon.png";

const BACK_TO_MAIN: NavEntry = { icon: "arrow_back", label: "Back to main menu", href: "/" };

export const NAV_MENUS: Record<SidebarType, NavMenu> = {
  dashboard: {
    title: "Quillora",
    groups: [
      { entries: [{ icon: "dashboard", label: "Dashboard", href: "/" }] },
      {
        heading: "Get subtitles",
        entries: [
          { icon: "mic", label: "Transcribe", href: "/transcribe" },
          { icon: "subtitles", label: "Extract", href: "/extract" },
          { icon: "smart_display", label: "YouTube", href: "/youtube" },
        ],
      },
      {
        heading: "Edit & improve",
        entries: [
          { icon: "edit_note", label: "Edit Subtitles", href: "/edit" },
          { icon: "translate", label: "Translate", href: "/translate" },
          { icon: "auto_awesome", label: "AI Clean Up", href: "/ai-cleanup" },
          { icon: "handyman", label: "Tools", href: "/tools/shift" },
        ],
      },
      {
        heading: "Output",
        entries: [
          { icon: "transform", label: "Convert", href: "/convert" },
          { icon: "input", label: "Embed", href: "/embed" },
        ],
      },
      {
        heading: "Automate & specialised",
        entries: [
          { icon: "account_tree", label: "Workflows", href: "/workflows" },
          { icon: "record_voice_over", label: "Dubbing", href: "/dubbing", tag: "Beta", tagTone: "neutral" },
          { icon: "church", label: "Sermon Mode", href: "/sermon" },
        ],
      },
    ],
    foot: { icon: "settings", label: "Settings", href: "/settings" },
  },
  tools: {
    title: "Tools",
    titleIcon: "handyman",
    groups: [
      {
        entries: [
          { icon: "schedule", label: "Shift Timing", href: "/tools/shift" },
          { icon: "timeline", label: "Shift a Section", href: "/tools/shift-section" },
          { icon: "palette", label: "Color", href: "/tools/color" },
          { icon: "picture_in_picture", label: "Position", href: "/tools/position" },
          { icon: "cleaning_services", label: "Clean Up", href: "/tools/cleanup" },
          { icon: "sync", label: "Sync", href: "/tools/sync" },
        ],
      },
    ],
    foot: BACK_TO_MAIN,
  },
  sermon: {
    title: "Sermon Mode",
    titleIcon: "church",
    groups: [
      {
        entries: [
          { icon: "church", label: "Sermon Mode", href: "/sermon" },
          { icon: "group", label: "Church Profiles", href: "/sermon/profiles" },
        ],
      },
    ],
    foot: BACK_TO_MAIN,
  },
  settings: {
    title: "Settings",
    titleIcon: "settings",
    groups: [
      {
        entries: [
          { icon: "person", label: "General", href: "/settings/general" },
          { icon: "package_2", label: "Dependencies", href: "/settings" },
          { icon: "psychology", label: "Speech Engines", href: "/settings/transcription" },
          { icon: "smart_toy", label: "AI Providers", href: "/settings/ai-providers" },
          { icon: "info", label: "About & Credits", href: "/settings/about" },
        ],
      },
    ],
    foot: BACK_TO_MAIN,
  },
};

/**
 * Entries that are also active below their route: the route's prefix for each, and the routes
 * under it that have an entry of their own.
 */
const PREFIX_ACTIVE: Record<string, { prefix: string; except: readonly string[] }> = {
  "/dubbing": { prefix: "/dubbing/", except: [] },
  "/sermon": { prefix: "/sermon/", except: ["/sermon/profiles"] },
};

/**
 * Whether the entry is drawn active on `pathname`: on its own route, "Dubbing" also on every
 * route below "/dubbing/", "Sermon Mode" on a new sermon and an open one, and the main menu's
 * foot entry "Settings" on every settings route.
 */
export function isEntryActive(entry: NavEntry, pathname: string, isMainFoot = false): boolean {
  if (pathname === entry.href) return true;
  if (isMainFoot) return pathname.startsWith("/settings");
  const below = PREFIX_ACTIVE[entry.href];
  return below !== undefined && pathname.startsWith(below.prefix) && !below.except.includes(pathname);
}

/** Which entries carry the count of outdated tools: the main menu's foot and "Dependencies". */
export function showsUpdateCount(type: SidebarType, entry: NavEntry, isFoot: boolean): boolean {
  return (type === "dashboard" && isFoot) || (type === "settings" && !isFoot && entry.href === "/settings");
}

/** Tooltip of the update badge: "{n} update{s} available". */
export function updatesTooltip(n: number): string {
  return `${n} update${n === 1 ? "" : "s"} available`;
}

export interface SidebarStatus {
  tone: "neutral" | "success" | "warning";
  text: string;
}

/** The main menu's status line from the dependency store's state. */
export function sidebarStatus(checked: boolean, coreReady: boolean): SidebarStatus {
  if (!checked) return { tone: "neutral", text: "Checking…" };
  return coreReady ? { tone: "success", text: "Ready for extraction" } : { tone: "warning", text: "FFmpeg required" };
}
