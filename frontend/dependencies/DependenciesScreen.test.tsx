import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";

// The page's dependency store follows "download-progress" from the moment it loads, so the
// mock host is in place before any module of the page is imported.
const host = await vi.hoisted(async () => {
  const { MockBridge } = await import("../shell/bridge/mockBridge");
  return new MockBridge().install();
});

import { settle, cancelledAnswer } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { DEPENDENCY_IDS } from "./catalogues";
import { DependenciesScreen } from "./DependenciesScreen";
import { detectPlatform, resetPlatformDetection } from "./platform";
import { dependencyStore, modelProgressKey, type DependencyInfo } from "./store";

const BINARIES = "/home/tester/.local/share/nl.ferrow.QuilloraApp/binaries";
const IN_USE = "ffmpeg is in use by a running job. Wait for it to finish, then try again.";

function info(name: string, fields: Partial<DependencyInfo> = {}): DependencyInfo {
  return { name, installed: true, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
}

function notInstalled(name: string): DependencyInfo {
  return info(name, { installed: false });
}

/** A command answer the test settles by hand. */
function deferred() {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

async function flush() {
  await act(async () => settle());
}

/** Puts the status answer in the page's store and opens the screen. */
async function open(status: Record<string, DependencyInfo>, os = "linux") {
  host.platformName = os;
  resetPlatformDetection();
  await detectPlatform();
  host.answer("check_all_dependencies_fast", status);
  host.answer("check_all_dependencies_detailed", status);
  await dependencyStore.refreshDetails();
  render(
    <MemoryRouter>
      <DependenciesScreen />
    </MemoryRouter>,
  );
  await flush();
}

const card = (id: string) => within(screen.getByTestId(`dependency-${id}`));
const footer = () => screen.getByTestId("footer-status").textContent;

async function emitProgress(payload: Record<string, unknown>) {
  await act(async () => {
    host.emit("download-progress", payload);
    await settle();
  });
}

beforeEach(() => {
  host.calls.length = 0;
  host.answer("get_binaries_dir", BINARIES);
  host.answer("list_installed_models", []);
  host.answer("open_dependency_location", null);
  host.answer("check_for_updates", { checked_at: null, failed: [] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  for (const key of [...DEPENDENCY_IDS, modelProgressKey("base")]) dependencyStore.dismissProgress(key);
});

describe("installing FFmpeg", () => {
  test("download-progress events move the card's progress bar until the install ends with the new version", async () => {
    const call = deferred();
    host.answer("download_ffmpeg", () => call.promise);
    await open({ ffmpeg: notInstalled("ffmpeg"), ffprobe: notInstalled("ffprobe") });

    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Download & install" }));
    await flush();
    expect(host.callsOf("download_ffmpeg")).toEqual([{}]);
    expect(card("ffmpeg").getByText("Starting download...")).toBeTruthy();
    expect(taskRegistry.getTasks().get("install:ffmpeg")?.label).toBe("Installing FFmpeg");

    const bar = () => card("ffmpeg").getByRole("progressbar").getAttribute("aria-valuenow");
    await emitProgress({ dependency: "ffmpeg", status: "downloading", percentage: 42, message: "Downloading ffmpeg... 42%", downloaded: 42, total: 100 });
    expect(bar()).toBe("42");
    expect(card("ffmpeg").getByText("Downloading ffmpeg... 42%")).toBeTruthy();
    expect(card("ffmpeg").getByRole("button", { name: "Downloading…" })).toBeTruthy();

    // Another tool's progress does not touch this card.
    await emitProgress({ dependency: "ytdlp", status: "downloading", percentage: 90, message: "yt-dlp" });
    expect(bar()).toBe("42");

    await emitProgress({ dependency: "ffmpeg", status: "extracting", percentage: 95, message: "" });
    expect(bar()).toBe("95");
    expect(card("ffmpeg").getByText("Extracting…")).toBeTruthy();
    expect(card("ffmpeg").queryByRole("button", { name: "Cancel" })).toBeNull();

    host.answer("check_all_dependencies_detailed", { ffmpeg: info("ffmpeg", { version: "7.1.1" }), ffprobe: info("ffprobe", { version: "7.1.1" }) });
    await act(async () => {
      call.resolve("FFmpeg and FFprobe installed successfully");
      await settle();
    });
    expect(card("ffmpeg").queryByRole("progressbar")).toBeNull();
    expect(card("ffmpeg").getByText("7.1.1")).toBeTruthy();
    expect(card("ffmpeg").getByRole("button", { name: "Reinstall" })).toBeTruthy();
    expect(taskRegistry.getTasks().has("install:ffmpeg")).toBe(false);
  });

  test("a cancelled download is not shown as a failure", async () => {
    const call = deferred();
    host.answer("download_ffmpeg", () => call.promise);
    host.answer("cancel_download", () => {
      call.reject(cancelledAnswer("Download cancelled"));
      return null;
    });
    await open({ ffmpeg: notInstalled("ffmpeg"), ffprobe: notInstalled("ffprobe") });
    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Download & install" }));
    await emitProgress({ dependency: "ffmpeg", status: "downloading", percentage: 30, message: "Downloading ffmpeg... 30%" });

    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Cancel" }));
    await flush();

    expect(host.callsOf("cancel_download")).toEqual([{ dependency: "ffmpeg" }]);
    expect(card("ffmpeg").queryByRole("alert")).toBeNull();
    expect(card("ffmpeg").queryByText(/Download cancelled|failed/)).toBeNull();
    expect(card("ffmpeg").queryByRole("progressbar")).toBeNull();
    expect(card("ffmpeg").getByRole("button", { name: "Download & install" })).toBeTruthy();
  });

  test("a cancel shows Cancelling... at the last percentage until the install call ends", async () => {
    const call = deferred();
    host.answer("download_ffmpeg", () => call.promise);
    host.answer("cancel_download", null);
    await open({ ffmpeg: notInstalled("ffmpeg"), ffprobe: notInstalled("ffprobe") });
    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Download & install" }));
    await emitProgress({ dependency: "ffmpeg", status: "downloading", percentage: 64, message: "Downloading ffmpeg... 64%" });
    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Cancel" }));
    await flush();
    expect(card("ffmpeg").getByText("Cancelling...")).toBeTruthy();
    expect(card("ffmpeg").getByRole("progressbar").getAttribute("aria-valuenow")).toBe("64");
    await act(async () => {
      call.reject(cancelledAnswer("Download cancelled"));
      await settle();
    });
  });

  test("an install refused because the tool is in use shows the back end's sentence until dismissed", async () => {
    host.fail("download_ffmpeg", IN_USE);
    await open({ ffmpeg: info("ffmpeg", { version: "6.0" }), ffprobe: info("ffprobe") });

    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Reinstall" }));
    await flush();

    expect(card("ffmpeg").getByRole("alert").textContent).toContain(`Install failed: ${IN_USE}`);
    expect(card("ffmpeg").getByText("6.0")).toBeTruthy();

    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(card("ffmpeg").queryByRole("alert")).toBeNull();
  });
});

describe("what is missing", () => {
  test("FFmpeg without FFprobe: installed card, amber chip, setup notice and footer", async () => {
    await open({ ffmpeg: info("ffmpeg", { version: "7.1" }), ffprobe: notInstalled("ffprobe"), whisper: info("whisper", { version: "1.8" }) });

    expect(card("ffmpeg").getAllByText("Installed").length).toBeGreaterThan(0);
    const chip = card("ffmpeg").getByText(/FFprobe/, { selector: "span[title]" });
    expect(chip.textContent).toContain("FFprobe missing");
    expect(chip.className).toContain("amber");
    expect(chip.getAttribute("title")).toBe("FFprobe is missing from this install — reinstall to restore it");

    const notice = screen.getByText("Setup required").parentElement!;
    expect(notice.textContent).toContain("• Reinstall FFmpeg — FFprobe missing from the install");
    expect(footer()).toBe("Missing: FFmpeg");
    expect(screen.getByText("Managed dependencies (2/9)")).toBeTruthy();
  });

  test("everything required installed: no notice, Ready", async () => {
    await open({ ffmpeg: info("ffmpeg"), ffprobe: info("ffprobe"), whisper: info("whisper") });
    expect(screen.queryByText("Setup required")).toBeNull();
    expect(footer()).toBe("Ready");
  });

  test("the storage notice shows the binaries folder, or Unavailable when the command fails", async () => {
    await open({});
    expect(screen.getByText(BINARIES)).toBeTruthy();
    document.body.innerHTML = "";
    host.fail("get_binaries_dir", "Failed to get app data directory");
    await open({});
    expect(screen.getByText("Unavailable")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[Paths] get_binaries_dir failed:", "Failed to get app data directory");
  });
});

describe("removing and revealing", () => {
  test("one click arms the remove button for 3 seconds; a second click within them removes", async () => {
    host.answer("delete_dependency", "removed");
    await open({ ytdlp: info("ytdlp", { version: "2025.01.01" }) });

    fireEvent.click(card("ytdlp").getByRole("button", { name: "Remove yt-dlp" }));
    await flush();
    expect(card("ytdlp").getByRole("button", { name: "Confirm removing yt-dlp" }).getAttribute("title")).toBe("Click again to remove");
    await act(async () => host.clock.advance(3000));
    expect(card("ytdlp").getByRole("button", { name: "Remove yt-dlp" })).toBeTruthy();
    expect(host.callsOf("delete_dependency")).toEqual([]);

    fireEvent.click(card("ytdlp").getByRole("button", { name: "Remove yt-dlp" }));
    await act(async () => host.clock.advance(2900));
    fireEvent.click(card("ytdlp").getByRole("button", { name: "Confirm removing yt-dlp" }));
    await flush();
    expect(host.callsOf("delete_dependency")).toEqual([{ dependency: "ytdlp" }]);
  });

  test("a failed removal shows its sentence on the card", async () => {
    host.fail("delete_dependency", "ytdlp is in use by a running job. Wait for it to finish, then try again.");
    await open({ ytdlp: info("ytdlp") });
    fireEvent.click(card("ytdlp").getByRole("button", { name: "Remove yt-dlp" }));
    fireEvent.click(card("ytdlp").getByRole("button", { name: "Confirm removing yt-dlp" }));
    await flush();
    expect(card("ytdlp").getByRole("alert").textContent).toContain("Remove failed: ytdlp is in use by a running job.");
  });

  test("Show files reveals the tool's folder", async () => {
    await open({ mkvextract: info("mkvextract") });
    fireEvent.click(card("mkvextract").getByRole("button", { name: "Show mkvextract files" }));
    await flush();
    expect(host.callsOf("open_dependency_location")).toEqual([{ dependency: "mkvextract" }]);
  });
});

describe("programs of the system and tools this build cannot install", () => {
  test("FFmpeg from the system: shown with its version, no remove or reveal, its own copy can still be installed", async () => {
    host.answer("download_ffmpeg", "FFmpeg installed successfully");
    const system = { version: "5.1.6-0+deb12u1", source: "system" as const, path: "/usr/bin/ffmpeg" };
    await open({ ffmpeg: info("ffmpeg", system), ffprobe: info("ffprobe", { ...system, path: "/usr/bin/ffprobe" }), whisper: info("whisper") });

    expect(card("ffmpeg").getByText("5.1.6-0+deb12u1 · from the system")).toBeTruthy();
    expect(card("ffmpeg").getByText("Uses /usr/bin/ffmpeg from the system.")).toBeTruthy();
    expect(card("ffmpeg").getByText("From the system")).toBeTruthy();
    expect(card("ffmpeg").queryByRole("button", { name: "Remove FFmpeg" })).toBeNull();
    expect(card("ffmpeg").queryByRole("button", { name: "Show FFmpeg files" })).toBeNull();
    expect(screen.queryByText("Setup required")).toBeNull();
    expect(footer()).toBe("Ready");

    fireEvent.click(card("ffmpeg").getByRole("button", { name: "Install own copy" }));
    await flush();
    expect(host.callsOf("download_ffmpeg")).toEqual([{}]);
  });

  test.each([
    { name: "missing: the one way to get it, and no install button", found: false },
    { name: "found on the system: its version and path, no longer how to get it", found: true },
  ])("ffsubsync $name", async ({ found }) => {
    const pipx = "Install ffsubsync with pipx (pipx install ffsubsync), and it is found on the next check.";
    const system = { version: "0.4.25", source: "system" as const, path: "/home/ann/.local/bin/ffsubsync" };
    await open({ ffsubsync: found ? info("ffsubsync", { ...system, not_installable: pipx }) : { ...notInstalled("ffsubsync"), not_installable: pipx } });

    expect(card("ffsubsync").queryByText(pipx) !== null).toBe(!found);
    expect(card("ffsubsync").queryByText("0.4.25 · from the system") !== null).toBe(found);
    expect(card("ffsubsync").queryByText("Uses /home/ann/.local/bin/ffsubsync from the system.") !== null).toBe(found);
    expect(card("ffsubsync").queryAllByRole("button")).toEqual([]);
  });

  test("a tool this build cannot install shows why and offers no install button", async () => {
    const reason = "Parakeet cannot be installed by this build yet: the SHA-256 digests of its sherpa-onnx downloads are not pinned, and nothing is installed unchecked.";
    await open({ parakeet: { ...notInstalled("parakeet"), not_installable: reason } });

    expect(card("parakeet").getByText(reason)).toBeTruthy();
    expect(card("parakeet").getByText("Not installable here")).toBeTruthy();
    expect(card("parakeet").getByText("Unavailable")).toBeTruthy();
    expect(card("parakeet").queryAllByRole("button")).toEqual([]);
  });
});

describe("whisper.cpp builds", () => {
  test("on Linux the CPU build, built with the app, is offered and installed", async () => {
    window.localStorage.removeItem("whisperVariant");
    host.answer("download_whisper", "whisper.cpp (CPU) installed successfully");
    await open({ whisper: notInstalled("whisper") });
    expect(card("whisper").getByText("The CPU build will be installed.")).toBeTruthy();
    const button = card("whisper").getByRole("button", { name: "Download & install" }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    await flush();
    expect(host.callsOf("download_whisper")).toEqual([{ variant: "cpu" }]);
  });

  test("on Windows an outdated CUDA build updates as CUDA, and the chooser's Vulkan applies to a reinstall", async () => {
    window.localStorage.setItem("whisperVariant", "vulkan");
    host.answer("download_whisper", "installed");
    await open({ whisper: info("whisper", { version: "1.7.5", variant: "cuda", update: "1.8.0" }) }, "windows");

    expect(card("whisper").getByText("The CUDA build is installed. Reinstall to switch to The Vulkan build.")).toBeTruthy();
    fireEvent.click(card("whisper").getByRole("button", { name: "Update to 1.8.0" }));
    await flush();
    expect(host.callsOf("download_whisper")).toEqual([{ variant: "cuda" }]);

    fireEvent.change(card("whisper").getByLabelText("Build to install"), { target: { value: "cpu" } });
    expect(window.localStorage.getItem("whisperVariant")).toBe("cpu");
    expect(card("whisper").getByText("The CUDA build is installed. Reinstall to switch to The CPU build.")).toBeTruthy();
  });
});

describe("updates card", () => {
  test("outdated tools: heading, names, and Update all installs them one after another", async () => {
    const first = deferred();
    host.answer("download_ffmpeg", () => first.promise);
    host.answer("download_ytdlp", "installed");
    await open({ ffmpeg: info("ffmpeg", { version: "6.0", update: "7.1" }), ffprobe: info("ffprobe"), ytdlp: info("ytdlp", { version: "1", update: "2" }) });

    const updates = within(screen.getByTestId("updates-card"));
    expect(updates.getByText("2 updates available")).toBeTruthy();
    expect(updates.getByText(/^FFmpeg, yt-dlp · /)).toBeTruthy();

    fireEvent.click(updates.getByRole("button", { name: "Update all" }));
    await flush();
    expect(host.callsOf("download_ffmpeg")).toHaveLength(1);
    expect(host.callsOf("download_ytdlp")).toHaveLength(0);
    expect((updates.getByRole("button", { name: "Update all" }) as HTMLButtonElement).disabled).toBe(true);

    await act(async () => {
      first.resolve("ok");
      await settle();
    });
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);
  });

  test("Check now forces a check and a failed lookup names its tool", async () => {
    host.answer("check_for_updates", { checked_at: Math.floor(host.clock.now() / 1000), failed: ["whisper-cuda"] });
    await open({});
    fireEvent.click(screen.getByRole("button", { name: "Check now" }));
    await flush();
    expect(host.callsOf("check_for_updates")).toEqual([{ force: true }]);
    expect(screen.getByText("Checked just now · Could not reach the source for Whisper.cpp")).toBeTruthy();
  });

  test("the automatic-update switch shows and stores the setting", async () => {
    window.localStorage.setItem("autoUpdateDependencies", "true");
    await open({});
    const toggle = screen.getByRole("switch", { name: "Update dependencies automatically" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await flush();
    expect(window.localStorage.getItem("autoUpdateDependencies")).toBe("false");
    expect(toggle.getAttribute("aria-checked")).toBe("false");
  });
});
