// Which operating system and processor the page runs on, detected once per page through the
// host's platform service and shared by every screen that offers builds per platform.
import { failureText } from "../shell/bridge/bridge";
import { platform as hostPlatform } from "../shell/bridge/pageServices";
import { createStore, useStore } from "../shell/store";

export type OsName = "windows" | "macos" | "linux" | "unknown";

export interface PlatformInfo {
  os: OsName;
  arch: string;
  isAppleSilicon: boolean;
}

export const UNKNOWN_PLATFORM: PlatformInfo = { os: "unknown", arch: "unknown", isAppleSilicon: false };

const OS_NAMES: Readonly<Record<string, OsName>> = {
  win32: "windows",
  windows: "windows",
  darwin: "macos",
  macos: "macos",
  linux: "linux",
};

/** The platform for the host's operating-system and architecture names; unknown names give "unknown". */
export function platformInfo(osName: string, arch: string): PlatformInfo {
  const os = Object.prototype.hasOwnProperty.call(OS_NAMES, osName) ? OS_NAMES[osName] : "unknown";
  return { os, arch, isAppleSilicon: os === "macos" && arch === "aarch64" };
}

const ARCHITECTURES = new Set(["x86_64", "aarch64", "arm64", "i686", "armv7l"]);

/** The processor named by the web view's platform text ("Linux x86_64"), else "unknown". */
function hostArchitecture(): string {
  const words = (typeof navigator === "undefined" ? "" : navigator.platform ?? "").split(/\s+/);
  const last = words[words.length - 1] ?? "";
  if (last === "arm64") return "aarch64";
  return ARCHITECTURES.has(last) ? last : "unknown";
}

const known = createStore<PlatformInfo | null>(null);
let detection: Promise<PlatformInfo> | null = null;

/** The platform, detected on the first call; concurrent callers share that one detection. */
export function detectPlatform(): Promise<PlatformInfo> {
  if (!detection) {
    detection = hostPlatform
      .name()
      .then((name) => platformInfo(String(name), hostArchitecture()))
      .catch((error: unknown) => {
        console.error("[Platform] Failed to detect platform:", failureText(error));
        return UNKNOWN_PLATFORM;
      })
      .then((info) => {
        known.set(info);
        return info;
      });
  }
  return detection;
}

/** The platform once detected, else null. */
export function getPlatform(): PlatformInfo | null {
  return known.getSnapshot();
}

/** The platform for a screen: null until it is detected. */
export function usePlatform(): PlatformInfo | null {
  return useStore(known);
}

/** Forgets the detection so the next call asks the host again (tests that install a new host). */
export function resetPlatformDetection(): void {
  detection = null;
  known.set(null);
}

void detectPlatform();
