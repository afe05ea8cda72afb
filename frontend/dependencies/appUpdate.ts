// The check for a newer version of the application itself: the maker's manifest, read when
// the page loads and every hour, kept for a day in local storage, and turned into the
// update info that the root shows as a banner. A forced check (Help > Check for Updates,
// the About screen) always fetches and answers the user in a message box.
import { APP_VERSION, isPlaceholderAddress, pageEndpoint } from "../shell/config";
import { getClock } from "../shell/clock";
import { createStore } from "../shell/store";
import type { AppUpdateInfo, AppUpdateService } from "../shell/featureRegistry";
import { dialogs, http, platform, type MessageKind } from "../shell/bridge/pageServices";

/** The maker's update site (role "update-manifest") and the only domain its download addresses may point at. */
export const APP_UPDATE_SITE = "https://quillora.invalid";
export const APP_UPDATE_DOMAIN = "quillora.invalid";

/** The update manifest's address, on the maker's site or the test server. */
export function appUpdateManifestUrl(): string {
  return `${pageEndpoint("update-manifest", APP_UPDATE_SITE)}/latest.json`;
}

export const UPDATE_CACHE_KEY = "update_check_cache";
export const DISMISSED_VERSION_KEY = "update_dismissed_version";

export const CACHE_FRESH_MS = 24 * 60 * 60 * 1000;
export const CHECK_INTERVAL_MS = 60 * 60 * 1000;
export const REQUEST_TIMEOUT_MS = 15 * 1000;

const DIALOG_TITLE = "Check for Updates";
export const NO_UPDATE_SITE_TEXT = "This build has no update site set, so it cannot check for updates.";
const TAG = "[UpdateCheck]";

export type DownloadUrl = string | { windows?: string; macos?: string };

export interface UpdateManifest {
  version: string;
  download_url?: DownloadUrl;
  release_notes?: string;
}

interface UpdateCache {
  /** Milliseconds since the Unix epoch of the fetch. */
  timestamp: number;
  manifest: UpdateManifest;
}

function versionParts(version: string): [number, number, number] {
  const parts = version.replace(/[^0-9.]/g, "").split(".");
  const number = (i: number) => {
    const value = Number.parseInt(parts[i] ?? "", 10);
    return Number.isNaN(value) ? 0 : value;
  };
  return [number(0), number(1), number(2)];
}

/** True only when `remote` is strictly greater than `local` by major, minor and patch. */
export function isNewerVersion(remote: string, local: string): boolean {
  const a = versionParts(remote);
  const b = versionParts(local);
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] > b[i];
  }
  return false;
}

/** An https address whose host is the domain or one of its subdomains. */
export function isTrustedDownloadUrl(address: string, domain: string = APP_UPDATE_DOMAIN): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  const trusted = domain.toLowerCase();
  return url.protocol === "https:" && (host === trusted || host.endsWith(`.${trusted}`));
}

/**
 * The download address for a platform ("win32", "darwin", ...): the text itself, or the
 * platform's entry of the object. An address that is not trusted is dropped with a warning.
 */
export function resolveDownloadUrl(
  downloadUrl: DownloadUrl | undefined,
  platformName: string,
  domain: string = APP_UPDATE_DOMAIN,
): string | null {
  let address: string | undefined;
  if (typeof downloadUrl === "string") address = downloadUrl;
  else if (downloadUrl && typeof downloadUrl === "object") {
    if (platformName === "win32") address = downloadUrl.windows;
    else if (platformName === "darwin") address = downloadUrl.macos;
  }
  if (typeof address !== "string" || address === "") return null;
  if (!isTrustedDownloadUrl(address, domain)) {
    console.warn(`${TAG} Ignoring untrusted download URL:`, address);
    return null;
  }
  return address;
}

/** The host's platform under the names the manifest's keys follow. */
function manifestPlatformName(hostName: string): string {
  if (hostName === "windows") return "win32";
  if (hostName === "macos") return "darwin";
  return hostName;
}

function readManifest(value: unknown): UpdateManifest {
  if (!value || typeof value !== "object" || typeof (value as UpdateManifest).version !== "string") {
    throw new Error("The update manifest names no version");
  }
  return value as UpdateManifest;
}

/** The stored answer, or null when there is none or it cannot be read. */
function readCache(): UpdateCache | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(UPDATE_CACHE_KEY);
  } catch (error) {
    console.warn(`${TAG} Cache could not be read, checking afresh:`, error);
    return null;
  }
  if (text === null) return null;
  try {
    const parsed = JSON.parse(text) as Partial<UpdateCache> | null;
    if (!parsed || typeof parsed.timestamp !== "number") throw new Error("no timestamp");
    return { timestamp: parsed.timestamp, manifest: readManifest(parsed.manifest) };
  } catch (error) {
    console.warn(`${TAG} Cache is unreadable, checking afresh:`, error);
    return null;
  }
}

function writeCache(cache: UpdateCache): void {
  window.localStorage.setItem(UPDATE_CACHE_KEY, JSON.stringify(cache));
}

async function showBox(text: string, kind: MessageKind): Promise<void> {
  try {
    await dialogs.message(text, { title: DIALOG_TITLE, kind });
  } catch (error) {
    console.error(`${TAG} Failed to show dialog:`, error);
  }
}

export interface AppUpdateCheckerOptions {
  /** The manifest's address, asked at each check. */
  manifestUrl?: string | (() => string);
  domain?: string;
  currentVersion?: string;
}

export class AppUpdateChecker implements AppUpdateService {
  private readonly info = createStore<AppUpdateInfo | null>(null);
  private initialized = false;
  private readonly manifestUrl: () => string;
  private readonly domain: string;
  private readonly currentVersion: string;

  constructor(options: AppUpdateCheckerOptions = {}) {
    const url = options.manifestUrl ?? appUpdateManifestUrl;
    this.manifestUrl = typeof url === "string" ? () => url : url;
    this.domain = options.domain ?? APP_UPDATE_DOMAIN;
    this.currentVersion = options.currentVersion ?? APP_VERSION;
  }

  /** Once: a check now and one every hour for the life of the page. */
  initialize = (): void => {
    if (this.initialized) return;
    this.initialized = true;
    void this.checkHourly();
  };

  getInfo = (): AppUpdateInfo | null => this.info.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.info.subscribe(listener);

  checkForUpdates = async (force = false): Promise<void> => {
    console.log(`${TAG} Starting update check...`, { force });
    console.log(`${TAG} Current app version:`, this.currentVersion);
    try {
      const platformName = manifestPlatformName(await platform.name());
      console.log(`${TAG} Platform:`, platformName);
      if (!force && this.answerFromCache(platformName)) return;

      const manifestUrl = this.manifestUrl();
      // A placeholder of a build without an update site is never looked up.
      if (isPlaceholderAddress(manifestUrl)) {
        console.log(`${TAG} No update site is set in this build; not checking.`);
        if (force) await showBox(NO_UPDATE_SITE_TEXT, "info");
        return;
      }
      console.log(`${TAG} Fetching:`, manifestUrl);
      const response = await http.fetch({ url: manifestUrl, timeoutMs: REQUEST_TIMEOUT_MS });
      console.log(`${TAG} Fetch status:`, response.status);
      if (response.status < 200 || response.status > 299) {
        console.warn(`${TAG} Fetch failed with status:`, response.status);
        if (force) await showBox(`Couldn't check for updates (server returned ${response.status}). Try again later.`, "error");
        return;
      }
      const manifest = readManifest(JSON.parse(response.body));
      writeCache({ timestamp: getClock().now(), manifest });
      console.log(`${TAG} Manifest cached`);
      await this.applyFetched(manifest, platformName, force);
    } catch (error) {
      console.error(`${TAG} Error during update check:`, error);
      if (force) await showBox("Couldn't check for updates. Check your internet connection and try again.", "error");
    }
  };

  private async checkHourly(): Promise<void> {
    for (;;) {
      await this.checkForUpdates(false);
      await getClock().sleep(CHECK_INTERVAL_MS);
    }
  }

  /** True when a fresh stored answer decided the info. */
  private answerFromCache(platformName: string): boolean {
    const cache = readCache();
    if (!cache) {
      console.log(`${TAG} No cache found, fetching fresh manifest`);
      return false;
    }
    const age = getClock().now() - cache.timestamp;
    console.log(`${TAG} Cache found, age: ${Math.round(age / 60000)} minutes, manifest:`, cache.manifest);
    // A time stamp in the future (the clock was turned back) is not trusted to be fresh.
    if (age < 0 || age >= CACHE_FRESH_MS) {
      console.log(`${TAG} Cache expired, fetching fresh manifest`);
      return false;
    }
    console.log(`${TAG} Cache is fresh, using cached result`);
    if (this.isNewer(cache.manifest)) this.offer(cache.manifest, platformName);
    else this.clearInfo();
    return true;
  }

  private async applyFetched(manifest: UpdateManifest, platformName: string, force: boolean): Promise<void> {
    if (!this.isNewer(manifest)) {
      this.clearInfo();
      if (force) await showBox(`You're up to date — v${this.currentVersion} is the latest version.`, "info");
      return;
    }
    if (!this.offer(manifest, platformName) && force) {
      await showBox(`Version ${manifest.version} is available, but no download was found for this platform.`, "warning");
    }
  }

  private isNewer(manifest: UpdateManifest): boolean {
    const newer = isNewerVersion(manifest.version, this.currentVersion);
    console.log(`${TAG} Remote: ${manifest.version}, Local: ${this.currentVersion}, isNewer: ${newer}`);
    return newer;
  }

  /** Sets the info for a newer manifest; false (info left as it was) when no address applies. */
  private offer(manifest: UpdateManifest, platformName: string): boolean {
    const downloadUrl = resolveDownloadUrl(manifest.download_url, platformName, this.domain);
    if (!downloadUrl) {
      console.warn(`${TAG} No download URL for platform:`, platformName);
      return false;
    }
    console.log(`${TAG} Banner will be shown`);
    this.info.set({
      updateAvailable: true,
      latestVersion: manifest.version,
      downloadUrl,
      releaseNotes: typeof manifest.release_notes === "string" ? manifest.release_notes : "",
    });
    return true;
  }

  private clearInfo(): void {
    if (!this.info.getSnapshot()) return;
    this.info.set(null);
  }
}

/** The version the user dismissed in the banner, or null. */
export function dismissedVersion(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_VERSION_KEY);
  } catch {
    return null;
  }
}

export function rememberDismissedVersion(version: string): void {
  try {
    window.localStorage.setItem(DISMISSED_VERSION_KEY, version);
  } catch (error) {
    console.warn(`${TAG} The dismissed version could not be stored:`, error);
  }
}

/** The page's one checker; the dependencies feature starts it with the page. */
export const appUpdateChecker = new AppUpdateChecker();
