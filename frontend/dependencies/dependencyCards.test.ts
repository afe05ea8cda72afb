import { describe, expect, test } from "vitest";
import { findToolEntry } from "./catalogues";
import {
  cardActions,
  cardBadge,
  cardCounts,
  cardSubtitle,
  dependenciesFooter,
  dependencyCardModel,
  dependencyCardModels,
  failedSourceName,
  installDisabledReason,
  installOptions,
  setupHint,
  systemProgramLine,
  updatesHeading,
  updatesLine,
} from "./dependencyCards";
import { emptyDependencies, type DependencyInfo, type DependencyMap, type UpdateStatus } from "./store";
import { platformInfo } from "./platform";

function info(name: string, fields: Partial<DependencyInfo> = {}): DependencyInfo {
  return { name, installed: true, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
}

function deps(entries: Record<string, Partial<DependencyInfo> | null>): DependencyMap {
  const map = { ...emptyDependencies() } as Record<string, DependencyInfo | null>;
  for (const [id, fields] of Object.entries(entries)) map[id] = fields === null ? null : info(id, fields);
  return map as DependencyMap;
}

const card = (id: string, map: DependencyMap) => dependencyCardModel(findToolEntry(id)!, map);
const status = (fields: Partial<UpdateStatus> = {}): UpdateStatus => ({ checking: false, checkedAt: null, failed: [], error: null, ...fields });

describe("FFmpeg installed without FFprobe", () => {
  const map = deps({ ffmpeg: { version: "7.1" }, ffprobe: { installed: false } });
  const ffmpeg = card("ffmpeg", map);

  test("the card is installed but incomplete, with its component missing", () => {
    expect(ffmpeg).toMatchObject({ installed: true, complete: false, components: [{ id: "ffprobe", title: "FFprobe", installed: false }] });
    expect(cardBadge(ffmpeg)).toEqual({ label: "Installed", tone: "success" });
  });

  test("setup hint, counts and footer name it as missing", () => {
    expect(setupHint(ffmpeg)).toBe("Reinstall FFmpeg — FFprobe missing from the install");
    const counts = cardCounts(dependencyCardModels(map));
    expect(counts.missingRequired.map((c) => c.entry.id)).toEqual(["ffmpeg", "whisper"]);
    expect(dependenciesFooter(true, counts)).toEqual({ status: "Missing: FFmpeg, Whisper.cpp", tone: "warning" });
  });
});

describe("counts", () => {
  test("an unsupported tool is left out of the counts and of the missing list", () => {
    const map = deps({ ffmpeg: {}, ffprobe: {}, whisper: { installed: false, supported: false }, ytdlp: {}, "dubbing-runtime": { installed: false, supported: false } });
    const counts = cardCounts(dependencyCardModels(map));
    expect(counts).toMatchObject({ supported: 7, installed: 2, missingRequired: [] });
    expect(dependenciesFooter(true, counts)).toEqual({ status: "Ready", tone: "success" });
  });

  test("before the first check the footer says it is checking", () => {
    expect(dependenciesFooter(false, cardCounts(dependencyCardModels(emptyDependencies())))).toEqual({ status: "Checking dependencies…", tone: "neutral" });
  });

  test("a tool not installed gets the install hint with its purpose", () => {
    expect(setupHint(card("whisper", emptyDependencies()))).toBe(`Install Whisper.cpp — ${findToolEntry("whisper")!.purpose}`);
  });
});

describe("card subtitle and badge", () => {
  test.each([
    { name: "unsupported", fields: { installed: false, supported: false }, subtitle: "No build for this platform", badge: "Unavailable" },
    { name: "not reported", fields: null, subtitle: "Not installed", badge: "Not installed" },
    { name: "not installed", fields: { installed: false, update: "8.0" }, subtitle: "Not installed", badge: "Not installed" },
    { name: "installed with version", fields: { version: "7.1" }, subtitle: "7.1", badge: "Installed" },
    { name: "installed without version", fields: {}, subtitle: "Installed", badge: "Installed" },
    { name: "update pending", fields: { version: "7.1", update: "8.0" }, subtitle: "7.1 · 8.0 available", badge: "Out of date" },
    { name: "update pending, version unknown", fields: { update: "8.0" }, subtitle: "Installed · 8.0 available", badge: "Out of date" },
    { name: "from the system", fields: { version: "2023.03.04", source: "system" as const }, subtitle: "2023.03.04 · from the system", badge: "From the system" },
    { name: "from the system, version unknown", fields: { source: "system" as const }, subtitle: "Installed · from the system", badge: "From the system" },
    { name: "not installable here", fields: { installed: false, not_installable: "Not here." }, subtitle: "Not installable here", badge: "Unavailable" },
    { name: "not installable but placed by hand", fields: { version: "1", not_installable: "Not here." }, subtitle: "1", badge: "Installed" },
  ])("$name", ({ fields, subtitle, badge }) => {
    const model = card("ytdlp", deps({ ytdlp: fields }));
    expect(cardSubtitle(model)).toBe(subtitle);
    expect(cardBadge(model).label).toBe(badge);
  });
});

describe("card actions", () => {
  // A program of the system is never revealed, updated or removed: the app did not install it.
  test.each([
    { name: "not installed", fields: { installed: false }, actions: { install: "install", manageOwnCopy: false } },
    { name: "own copy", fields: { source: "own" as const }, actions: { install: "install", manageOwnCopy: true } },
    { name: "from the system", fields: { source: "system" as const }, actions: { install: "install-own-copy", manageOwnCopy: false } },
    { name: "from the system, not installable", fields: { source: "system" as const, not_installable: "No." }, actions: { install: null, manageOwnCopy: false } },
    { name: "not installable", fields: { installed: false, not_installable: "No." }, actions: { install: null, manageOwnCopy: false } },
    { name: "placed by hand, not installable", fields: { source: "own" as const, not_installable: "No." }, actions: { install: null, manageOwnCopy: true } },
  ])("$name", ({ fields, actions }) => {
    expect(cardActions(card("mkvextract", deps({ mkvextract: fields })))).toEqual(actions);
  });

  test.each([
    { name: "from the system with its path", fields: { source: "system" as const, path: "/usr/bin/yt-dlp" }, line: "Uses /usr/bin/yt-dlp from the system." },
    { name: "from the system, path unknown", fields: { source: "system" as const }, line: "Uses the system's own program." },
    { name: "own copy", fields: { source: "own" as const, path: "/x/ytdlp/yt-dlp" }, line: null },
  ])("where the program is: $name", ({ fields, line }) => {
    expect(systemProgramLine(card("ytdlp", deps({ ytdlp: fields })))).toBe(line);
  });

  test("FFmpeg from the system counts as installed, so nothing required is missing for it", () => {
    const map = deps({ ffmpeg: { source: "system" }, ffprobe: { source: "system" }, whisper: { source: "own" } });
    expect(cardCounts(dependencyCardModels(map)).missingRequired).toEqual([]);
  });
});

describe("install options and refusals", () => {
  const windows = platformInfo("win32", "x86_64");

  test("an outdated CUDA build is updated as CUDA even when the preference says Vulkan", () => {
    window.localStorage.setItem("whisperVariant", "vulkan");
    expect(installOptions("whisper", windows, info("whisper", { variant: "cuda", version: "1.7.5", update: "1.8.0" }))).toEqual({ variant: "cuda" });
  });

  test("a reinstall of an up-to-date build takes the preferred build", () => {
    window.localStorage.setItem("whisperVariant", "vulkan");
    expect(installOptions("whisper", windows, info("whisper", { variant: "cuda", version: "1.8.0" }))).toEqual({ variant: "vulkan" });
  });

  test("an update of a build whose variant is unknown takes the preferred build", () => {
    window.localStorage.setItem("whisperVariant", "cpu");
    expect(installOptions("whisper", windows, info("whisper", { variant: "gpu", update: "1.8.0" }))).toEqual({ variant: "cpu" });
  });

  test("on Linux a stored GPU preference installs the CPU build, the only one this build has there", () => {
    window.localStorage.setItem("whisperVariant", "vulkan");
    expect(installOptions("whisper", platformInfo("linux", "x86_64"), null)).toEqual({ variant: "cpu" });
  });

  test.each([
    { name: "another tool", id: "ffmpeg", platform: windows },
    { name: "whisper before the platform is known", id: "whisper", platform: null },
  ])("no options for $name", ({ id, platform }) => {
    expect(installOptions(id, platform, null)).toBeUndefined();
  });

  test.each([
    { id: "ffmpeg", os: null, reason: "Detecting platform…" },
    { id: "ffmpeg", os: "linux", reason: null },
    { id: "whisper", os: "linux", reason: null },
    { id: "whisper", os: "unknown-os", reason: "No pre-built whisper.cpp for this platform" },
    { id: "whisper", os: "win32", reason: null },
    { id: "whisper", os: "darwin", reason: null },
  ])("$id on $os: $reason", ({ id, os, reason }) => {
    expect(installDisabledReason(id, os === null ? null : platformInfo(os, "x86_64"))).toBe(reason);
  });
});

describe("updates card texts", () => {
  test.each([
    { name: "checking wins", status: status({ checking: true, error: "x" }), outdated: 2, heading: "Checking for updates…" },
    { name: "one outdated", status: status(), outdated: 1, heading: "1 update available" },
    { name: "two outdated", status: status({ error: "offline" }), outdated: 2, heading: "2 updates available" },
    { name: "failed check", status: status({ error: "offline" }), outdated: 0, heading: "Could not check for updates" },
    { name: "sources not reached", status: status({ checkedAt: 1, failed: ["ffmpeg"] }), outdated: 0, heading: "Could not check for updates" },
    { name: "never checked", status: status(), outdated: 0, heading: "Not checked for updates yet" },
    { name: "nothing to do", status: status({ checkedAt: 1 }), outdated: 0, heading: "Everything is up to date" },
  ])("heading: $name", ({ status: s, outdated, heading }) => {
    expect(updatesHeading(s, outdated)).toBe(heading);
  });

  const now = Date.UTC(2026, 0, 1);
  test.each([
    { name: "never checked", status: status(), outdated: [], line: "Not checked yet" },
    {
      name: "outdated tools and the last check",
      status: status({ checkedAt: now / 1000 - 120 }),
      outdated: ["ffmpeg", "ytdlp"],
      line: "FFmpeg, yt-dlp · Checked 2 minutes ago",
    },
    { name: "the error replaces the check time", status: status({ checkedAt: now / 1000, error: "No network" }), outdated: [], line: "No network" },
    {
      name: "failed lookups by catalogue title",
      status: status({ checkedAt: now / 1000, failed: ["whisper-cuda", "ytdlp", "nosuch"] }),
      outdated: [],
      line: "Checked just now · Could not reach the source for Whisper.cpp, yt-dlp, nosuch",
    },
  ])("line: $name", ({ status: s, outdated, line }) => {
    expect(updatesLine(s, outdated, now)).toBe(line);
  });

  test("a failed key is named by its part before the first dash", () => {
    expect(failedSourceName("whisper-vulkan")).toBe("Whisper.cpp");
    expect(failedSourceName("dubbing-runtime")).toBe("dubbing-runtime");
  });
});
