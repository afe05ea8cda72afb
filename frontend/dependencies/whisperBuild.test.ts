import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { TaskRegistry } from "../shell/taskRegistry";
import { detectPlatform, platformInfo, resetPlatformDetection, UNKNOWN_PLATFORM } from "./platform";
import { DependencyStore, type DependencyInfo } from "./store";
import {
  buildHint,
  defaultWhisperVariant,
  effectiveWhisperVariant,
  loadWhisperVariantPreference,
  normaliseWhisperVariant,
  whisperBuildOptions,
} from "./whisperBuild";
import { isGpuWhisperVariant } from "../shell/settings/generalSettings";

let host: MockBridge;

beforeEach(() => {
  host = new MockBridge().install();
  resetPlatformDetection();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

describe("platform", () => {
  test.each([
    { name: "win32", os: "windows" },
    { name: "windows", os: "windows" },
    { name: "darwin", os: "macos" },
    { name: "linux", os: "linux" },
    { name: "freebsd", os: "unknown" },
  ])("the host's $name is $os", ({ name, os }) => {
    expect(platformInfo(name, "x86_64").os).toBe(os);
  });

  test("only macOS on aarch64 is Apple Silicon", () => {
    expect(platformInfo("darwin", "aarch64").isAppleSilicon).toBe(true);
    expect(platformInfo("darwin", "x86_64").isAppleSilicon).toBe(false);
    expect(platformInfo("linux", "aarch64").isAppleSilicon).toBe(false);
  });

  test("concurrent callers share one detection", async () => {
    host.platformName = "windows";
    const [a, b] = await Promise.all([detectPlatform(), detectPlatform()]);
    expect(a.os).toBe("windows");
    expect(b).toBe(a);
    expect(host.callsOf("host:platform")).toHaveLength(1);
  });

  test("a failed detection is logged and gives the unknown platform, which offers no Whisper build", async () => {
    host.fail("host:platform", "no platform service");
    expect(await detectPlatform()).toEqual(UNKNOWN_PLATFORM);
    expect(console.error).toHaveBeenCalledWith("[Platform] Failed to detect platform:", "no platform service");
    expect(whisperBuildOptions("unknown")).toEqual([]);
  });
});

describe("build preference", () => {
  test.each([
    { name: "fresh Windows prefers CUDA", os: "windows", stored: {}, preferred: "cuda", after: {} },
    { name: "fresh macOS prefers Metal", os: "macos", stored: {}, preferred: "metal", after: {} },
    { name: "fresh Linux has only the CPU", os: "linux", stored: {}, preferred: "cpu", after: {} },
    { name: "older setting off becomes cpu", os: "windows", stored: { useGpuAcceleration: "false" }, preferred: "cpu", after: { whisperVariant: "cpu" } },
    { name: "older setting on becomes the GPU default", os: "windows", stored: { useGpuAcceleration: "true" }, preferred: "cuda", after: { whisperVariant: "cuda" } },
    { name: "a stored variant wins", os: "windows", stored: { whisperVariant: "vulkan", useGpuAcceleration: "true" }, preferred: "vulkan", after: { whisperVariant: "vulkan", useGpuAcceleration: "true" } },
    { name: "CUDA in capitals is no variant", os: "windows", stored: { whisperVariant: "CUDA", useGpuAcceleration: "false" }, preferred: "cpu", after: { whisperVariant: "cpu" } },
    { name: "gpu is no variant", os: "windows", stored: { whisperVariant: "gpu" }, preferred: "cuda", after: { whisperVariant: "gpu" } },
  ] as const)("$name", ({ os, stored, preferred, after }) => {
    for (const [key, value] of Object.entries(stored)) window.localStorage.setItem(key, value);
    expect(loadWhisperVariantPreference(os)).toBe(preferred);
    const left = Object.fromEntries(["whisperVariant", "useGpuAcceleration"].flatMap((key) => {
      const value = window.localStorage.getItem(key);
      return value === null ? [] : [[key, value]];
    }));
    expect(left).toEqual(after);
  });

  test("variants and GPU variants", () => {
    expect(["cpu", "cuda", "vulkan", "metal", "CUDA", "gpu", ""].map(normaliseWhisperVariant)).toEqual(["cpu", "cuda", "vulkan", "metal", null, null, null]);
    expect(["cpu", "cuda", "vulkan", "metal"].map(isGpuWhisperVariant)).toEqual([false, true, true, true]);
    expect(["windows", "macos", "linux", "unknown"].map((os) => defaultWhisperVariant(os as never))).toEqual(["cuda", "metal", "cpu", "cpu"]);
  });

  test.each([
    { installed: null, chosen: "vulkan", hint: "The Vulkan build will be installed." },
    { installed: null, chosen: null, hint: "" },
    { installed: "cuda", chosen: "vulkan", hint: "The CUDA build is installed. Reinstall to switch to The Vulkan build." },
    { installed: "cpu", chosen: "cpu", hint: "The CPU build is installed and used for transcription." },
  ] as const)("hint for $installed and $chosen", ({ installed, chosen, hint }) => {
    expect(buildHint(installed, chosen)).toBe(hint);
  });
});

describe("effective variant", () => {
  function whisper(fields: Partial<DependencyInfo>): DependencyInfo {
    return { name: "whisper", installed: true, supported: true, version: "1.8", path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
  }

  test("a CPU build installed wins over the Vulkan preference", async () => {
    host.platformName = "windows";
    window.localStorage.setItem("whisperVariant", "vulkan");
    const store = new DependencyStore(new TaskRegistry());
    host.answer("check_all_dependencies_detailed", { whisper: whisper({ variant: "cpu" }) });
    await store.refreshDetails();
    expect(await effectiveWhisperVariant(store)).toBe("cpu");
  });

  test("an unknown variant reads the details once more before falling back to the preference", async () => {
    host.platformName = "windows";
    window.localStorage.setItem("whisperVariant", "vulkan");
    const store = new DependencyStore(new TaskRegistry());
    host.answer("check_all_dependencies_detailed", { whisper: whisper({ variant: null }) });
    expect(await effectiveWhisperVariant(store)).toBe("vulkan");
    expect(host.callsOf("check_all_dependencies_detailed")).toHaveLength(1);

    host.answer("check_all_dependencies_detailed", { whisper: whisper({ variant: "cuda" }) });
    expect(await effectiveWhisperVariant(store)).toBe("cuda");
  });
});
