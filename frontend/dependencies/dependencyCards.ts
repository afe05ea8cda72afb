// What the Dependencies screen shows, worked out from the store's state: one card model per
// tool, the counts, the setup hints, the card texts, the install options and the updates card's
// texts. Pure functions; the screen only renders them.
import type { Tone } from "../shell/kit";
import { ToolCatalogue, findToolEntry, type DependencyId, type ToolCatalogueEntry } from "./catalogues";
import type { PlatformInfo } from "./platform";
import { formatCheckedAgo, type DependencyInfo, type DependencyMap, type InstallOptions, type UpdateStatus } from "./store";
import { defaultWhisperVariant, loadWhisperVariantPreference, normaliseWhisperVariant, whisperBuildOptions } from "./whisperBuild";

export interface ComponentState {
  id: DependencyId;
  title: string;
  installed: boolean;
}

export interface DependencyCardModel {
  entry: ToolCatalogueEntry;
  info: DependencyInfo | null;
  /** False only when the back end says the tool has no build here. */
  supported: boolean;
  installed: boolean;
  /** Installed, and the program is the system's own (found on PATH), not a copy of the app's. */
  fromSystem: boolean;
  /** Why this build cannot install the tool here; null when it can. */
  notInstallable: string | null;
  components: ComponentState[];
  /** Installed with every component. */
  complete: boolean;
}

export function dependencyCardModel(entry: ToolCatalogueEntry, dependencies: DependencyMap): DependencyCardModel {
  const info = dependencies[entry.id];
  const installed = info?.installed === true;
  const components = (entry.includes ?? []).map(({ id, title }) => ({ id, title, installed: dependencies[id]?.installed === true }));
  return {
    entry,
    info,
    supported: info?.supported !== false,
    installed,
    fromSystem: installed && info?.source === "system",
    notInstallable: info?.not_installable ?? null,
    components,
    complete: installed && components.every((component) => component.installed),
  };
}

/** What a screen that cannot work without a tool says while the tool is missing. */
export interface MissingToolNotice {
  title: string;
  text: string;
  /** The tool can be installed from the Dependencies screen. */
  installable: boolean;
}

/**
 * The notice of a missing tool: the sentence its Dependencies card shows when this build
 * cannot install it here (so both always agree), else where to install it. Null while the tool
 * is installed, or before its status is known.
 */
export function missingToolNotice(id: DependencyId, dependencies: DependencyMap): MissingToolNotice | null {
  const entry = findToolEntry(id);
  if (!entry || dependencies[id] === null || dependencies[id] === undefined) return null;
  const card = dependencyCardModel(entry, dependencies);
  if (card.installed) return null;
  const title = `${entry.title} is not installed`;
  if (card.notInstallable !== null) return { title, text: card.notInstallable, installable: false };
  return { title, text: `Install it in Settings → Dependencies, then come back here.`, installable: true };
}

export function dependencyCardModels(dependencies: DependencyMap): DependencyCardModel[] {
  return ToolCatalogue.map((entry) => dependencyCardModel(entry, dependencies));
}

export interface CardCounts {
  supported: number;
  installed: number;
  /** Supported required tools that are missing or incomplete. */
  missingRequired: DependencyCardModel[];
}

export function cardCounts(cards: readonly DependencyCardModel[]): CardCounts {
  const supported = cards.filter((card) => card.supported);
  return {
    supported: supported.length,
    installed: supported.filter((card) => card.installed).length,
    missingRequired: supported.filter((card) => card.entry.requirement === "required" && !card.complete),
  };
}

/** The "Setup required" line of a missing or incomplete tool, without its bullet. */
export function setupHint(card: DependencyCardModel): string {
  const { title, purpose } = card.entry;
  if (!card.installed) return `Install ${title} — ${purpose}`;
  const missing = card.components.filter((component) => !component.installed).map((component) => component.title);
  return `Reinstall ${title} — ${missing.join(" and ")} missing from the install`;
}

export interface FooterState {
  status: string;
  tone: Tone;
}

export function dependenciesFooter(checked: boolean, counts: CardCounts): FooterState {
  if (!checked) return { status: "Checking dependencies…", tone: "neutral" };
  if (counts.missingRequired.length === 0) return { status: "Ready", tone: "success" };
  return { status: `Missing: ${counts.missingRequired.map((card) => card.entry.title).join(", ")}`, tone: "warning" };
}

/** The newer version an installed tool can be updated to, else null. */
export function pendingUpdate(info: DependencyInfo | null): string | null {
  return info?.installed && info.update ? info.update : null;
}

export function cardSubtitle(card: DependencyCardModel): string {
  if (!card.supported) return "No build for this platform";
  if (!card.installed) return card.notInstallable ? "Not installable here" : "Not installed";
  if (card.fromSystem) return `${card.info?.version || "Installed"} · from the system`;
  const version = card.info?.version || null;
  const update = pendingUpdate(card.info);
  if (update) return `${version ?? "Installed"} · ${update} available`;
  return version ?? "Installed";
}

export function cardBadge(card: DependencyCardModel): { label: string; tone: Tone } {
  if (!card.supported) return { label: "Unavailable", tone: "neutral" };
  if (card.fromSystem) return { label: "From the system", tone: "success" };
  if (!card.installed && card.notInstallable) return { label: "Unavailable", tone: "neutral" };
  if (pendingUpdate(card.info)) return { label: "Out of date", tone: "warning" };
  if (card.installed) return { label: "Installed", tone: "success" };
  return { label: "Not installed", tone: "neutral" };
}

/**
 * The options an install of the tool is started with: for whisper the installed build when it
 * is being updated, else the preferred build; nothing for the other tools or before the
 * platform is known.
 */
export function installOptions(id: string, platform: PlatformInfo | null, info: DependencyInfo | null): InstallOptions | undefined {
  if (id !== "whisper" || platform === null) return undefined;
  const installedVariant = normaliseWhisperVariant(info?.variant);
  if (pendingUpdate(info) && installedVariant !== null) return { variant: installedVariant };
  // A preference the platform offers no build for (stored elsewhere, or before this build
  // knew the platform) would only be refused: the platform's default build is installed.
  const preferred = loadWhisperVariantPreference(platform.os);
  const offered = whisperBuildOptions(platform.os).some((option) => option.value === preferred);
  return { variant: offered ? preferred : defaultWhisperVariant(platform.os) };
}

/** For a program of the system, where it is; null for any other card. */
export function systemProgramLine(card: DependencyCardModel): string | null {
  if (!card.fromSystem) return null;
  return card.info?.path ? `Uses ${card.info.path} from the system.` : "Uses the system's own program.";
}

/**
 * The actions a supported card offers: an install button unless the tool cannot be installed
 * here (the reason is shown instead: no button that can only fail), and reveal and remove only
 * for the app's own copy (a program of the system is never touched).
 */
export interface CardActionSet {
  install: "install" | "install-own-copy" | null;
  manageOwnCopy: boolean;
}

export function cardActions(card: DependencyCardModel): CardActionSet {
  const ownCopy = card.installed && !card.fromSystem;
  let install: CardActionSet["install"] = null;
  if (card.notInstallable === null) install = card.fromSystem ? "install-own-copy" : "install";
  return { install, manageOwnCopy: ownCopy };
}

/** Why the tool cannot be installed here and now, or null. */
export function installDisabledReason(id: string, platform: PlatformInfo | null): string | null {
  if (platform === null) return "Detecting platform…";
  if (id === "whisper" && whisperBuildOptions(platform.os).length === 0) return "No pre-built whisper.cpp for this platform";
  return null;
}

export function updatesHeading(status: UpdateStatus, outdatedCount: number): string {
  if (status.checking) return "Checking for updates…";
  if (outdatedCount > 0) return `${outdatedCount} update${outdatedCount === 1 ? "" : "s"} available`;
  // A check that reached no answer, or missed some sources, cannot say everything is current.
  if (status.error !== null || status.failed.length > 0) return "Could not check for updates";
  if (status.checkedAt === null) return "Not checked for updates yet";
  return "Everything is up to date";
}

/** A failed update key named by the catalogue title of its part before the first "-". */
export function failedSourceName(key: string): string {
  return findToolEntry(key.split("-")[0])?.title ?? key;
}

export function updatesLine(status: UpdateStatus, outdated: readonly string[], nowMs: number): string {
  const parts: string[] = [];
  if (outdated.length > 0) parts.push(outdated.map((id) => findToolEntry(id)?.title ?? id).join(", "));
  parts.push(status.error ?? formatCheckedAgo(status.checkedAt, nowMs));
  if (status.failed.length > 0) parts.push(`Could not reach the source for ${status.failed.map(failedSourceName).join(", ")}`);
  return parts.join(" · ");
}
