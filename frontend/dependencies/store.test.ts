import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle, cancelledAnswer } from "../shell/bridge/mockBridge";
import { TaskRegistry } from "../shell/taskRegistry";
import {
  DependencyStore,
  carryDetails,
  emptyDependencies,
  formatCheckedAgo,
  mergeStatus,
  outdatedDependencies,
  type DependencyInfo,
} from "./store";

function info(name: string, fields: Partial<DependencyInfo> = {}): DependencyInfo {
  return { name, installed: true, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
}

/** A promise and the functions that settle it. */
function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("merging status answers", () => {
  const detailed = info("whisper", { version: "1.7.4", variant: "cuda", update: "1.8.0", path: "/b/whisper/whisper-cli" });

  test.each([
    {
      name: "a fast answer keeps version, variant and update of a tool still installed",
      previous: detailed,
      next: info("whisper"),
      expected: { ...info("whisper"), version: "1.7.4", variant: "cuda", update: "1.8.0" },
    },
    { name: "a tool the fast answer reports missing loses them", previous: detailed, next: info("whisper", { installed: false }), expected: info("whisper", { installed: false }) },
    { name: "a tool that was missing takes the new entry as it is", previous: info("whisper", { installed: false }), next: info("whisper"), expected: info("whisper") },
    {
      name: "a detailed answer with a version and no update clears the update",
      previous: detailed,
      next: info("whisper", { version: "1.8.0", variant: "cuda" }),
      expected: info("whisper", { version: "1.8.0", variant: "cuda", update: null }),
    },
    { name: "no previous entry", previous: null, next: info("whisper"), expected: info("whisper") },
  ])("$name", ({ previous, next, expected }) => {
    expect(carryDetails(previous, next)).toEqual(expected);
  });

  test("every id takes the answer's entry or null; outdated lists installed tools with an update in catalogue order", () => {
    const merged = mergeStatus(emptyDependencies(), {
      ytdlp: info("ytdlp", { version: "2024.1.1", update: "2025.1.1" }),
      ffmpeg: info("ffmpeg", { version: "6.0", update: "7.0" }),
      mkvextract: info("mkvextract", { installed: false, update: "90" }),
      ffsubsync: info("ffsubsync", { supported: false, update: "1" }),
    });
    expect(Object.keys(merged)).toHaveLength(10);
    expect(merged.whisper).toBeNull();
    expect(outdatedDependencies(merged)).toEqual(["ffmpeg", "ytdlp"]);
  });
});

describe("formatCheckedAgo", () => {
  const now = 1_800_000_000_000;
  test.each([
    { ago: null, text: "Not checked yet" },
    { ago: 59, text: "Checked just now" },
    { ago: 60, text: "Checked 1 minute ago" },
    { ago: 59 * 60 + 59, text: "Checked 59 minutes ago" },
    { ago: 3600, text: "Checked 1 hour ago" },
    { ago: 23 * 3600, text: "Checked 23 hours ago" },
    { ago: 24 * 3600, text: "Checked 1 day ago" },
    { ago: 48 * 3600, text: "Checked 2 days ago" },
  ])("$ago seconds ago reads $text", ({ ago, text }) => {
    expect(formatCheckedAgo(ago === null ? null : now / 1000 - ago, now)).toBe(text);
  });
});

describe("the store against the back end", () => {
  let host: MockBridge;
  let tasks: TaskRegistry;
  let store: DependencyStore;

  beforeEach(() => {
    host = new MockBridge().install();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    tasks = new TaskRegistry();
    store = new DependencyStore(tasks);
    host.answer("check_all_dependencies_fast", { ffmpeg: info("ffmpeg") });
    host.answer("check_all_dependencies_detailed", { ffmpeg: info("ffmpeg", { version: "7.0" }) });
    host.answer("list_installed_models", ["base"]);
  });
  afterEach(() => host.uninstall());

  test("three detail refreshes while one runs cause exactly one more check, which all three wait for", async () => {
    const gates = [deferred(), deferred()];
    let calls = 0;
    host.answer("check_all_dependencies_detailed", () => gates[calls++].promise);
    const first = store.refreshDetails();
    await settle();
    let waitersDone = 0;
    const waiters = [store.refreshDetails(), store.refreshDetails(), store.refreshDetails()].map((p) => p.then(() => waitersDone++));
    gates[0].resolve({ ffmpeg: info("ffmpeg", { version: "6.0" }) });
    await first;
    await settle();
    expect(host.callsOf("check_all_dependencies_detailed")).toHaveLength(2);
    expect(waitersDone).toBe(0);
    gates[1].resolve({ ffmpeg: info("ffmpeg", { version: "7.0" }) });
    await Promise.all(waiters);
    expect(host.callsOf("check_all_dependencies_detailed")).toHaveLength(2);
    expect(store.getDependency("ffmpeg")?.version).toBe("7.0");
  });

  test("a failed check is logged, keeps the previous data and still marks the store checked", async () => {
    await store.refreshDetails();
    host.fail("check_all_dependencies_fast", "Failed to get app data directory");
    await store.refreshInstalled();
    expect(store.getDependency("ffmpeg")?.version).toBe("7.0");
    expect(store.isChecked()).toBe(true);
    expect(console.error).toHaveBeenCalledWith("[Dependencies] installed refresh failed:", "Failed to get app data directory");
  });

  test.each([
    { status: "downloading", stored: true },
    { status: "extracting", stored: true },
    { status: "completed", stored: false },
    { status: "installing", stored: false },
  ])("a download-progress event with status $status is stored: $stored", async ({ status, stored }) => {
    await store.initialize();
    host.emit("download-progress", { dependency: "ffmpeg", status, percentage: 40, message: "Working" });
    expect(store.getProgress().has("ffmpeg")).toBe(stored);
  });

  test("a foreground install runs as a task, refreshes and clears its progress", async () => {
    const gate = deferred();
    host.answer("download_ffmpeg", () => gate.promise);
    const install = store.install("ffmpeg");
    await settle();
    expect(store.getProgress().get("ffmpeg")).toEqual({ dependency: "ffmpeg", status: "downloading", percentage: 0, message: "Starting download..." });
    expect(tasks.getTasks().get("install:ffmpeg")?.label).toBe("Installing FFmpeg");
    gate.resolve("ok");
    await install;
    expect(tasks.getTasks().size).toBe(0);
    expect(store.getProgress().has("ffmpeg")).toBe(false);
    expect(host.callsOf("download_ffmpeg")).toEqual([{}]);
    expect(host.callsOf("check_all_dependencies_detailed")).toHaveLength(1);
    expect(host.callsOf("list_installed_models")).toHaveLength(0);
  });

  test("installing an engine with a fixed model lists the models again; a variant is passed on", async () => {
    host.answer("download_parakeet", "ok").answer("download_whisper", "ok");
    await store.install("parakeet");
    expect(host.callsOf("list_installed_models")).toHaveLength(1);
    await store.install("whisper", { variant: "vulkan" });
    expect(host.callsOf("download_whisper")).toEqual([{ variant: "vulkan" }]);
  });

  test("cancelling shows Cancelling... at the last percentage and ends without an error entry", async () => {
    const gate = deferred();
    host.answer("download_ffmpeg", () => gate.promise);
    host.answer("cancel_download", () => {
      gate.reject(cancelledAnswer("Download cancelled"));
      return null;
    });
    await store.initialize();
    const install = store.install("ffmpeg");
    await settle();
    host.emit("download-progress", { dependency: "ffmpeg", status: "downloading", percentage: 37, message: "Downloading" });
    const cancelling = store.cancelInstall("ffmpeg");
    expect(store.getProgress().get("ffmpeg")).toMatchObject({ status: "downloading", percentage: 37, message: "Cancelling..." });
    await cancelling;
    await install;
    expect(store.getProgress().has("ffmpeg")).toBe(false);
    expect(host.callsOf("cancel_download")).toEqual([{ dependency: "ffmpeg" }]);
  });

  test.each([
    { name: "a foreground install failure", run: (s: DependencyStore) => s.install("ytdlp"), key: "ytdlp", message: "Install failed: No network" },
    { name: "a background install failure", run: (s: DependencyStore) => s.install("ytdlp", { background: true }), key: "ytdlp", message: "Automatic update failed: No network" },
    { name: "a model download failure", run: (s: DependencyStore) => s.installModel("small"), key: "whisper-small", message: "Download failed: No network" },
    { name: "a removal failure", run: (s: DependencyStore) => s.remove("ytdlp"), key: "ytdlp", message: "Remove failed: No network" },
    { name: "a model removal failure", run: (s: DependencyStore) => s.removeModel("small"), key: "whisper-small", message: "Remove failed: No network" },
    { name: "a tool without an installer", run: (s: DependencyStore) => s.install("ffprobe"), key: "ffprobe", message: "ffprobe has no installer of its own" },
    {
      name: "a model download failure the back end already words as one",
      run: (s: DependencyStore) => s.installModel("small"),
      key: "whisper-small",
      message: "Download failed: Could not resolve host example.org",
      sentence: "Download failed: Could not resolve host example.org",
    },
    {
      name: "an install failure that only mentions the words later",
      run: (s: DependencyStore) => s.install("ytdlp"),
      key: "ytdlp",
      message: "Install failed: Unpacking: Install failed: disk full",
      sentence: "Unpacking: Install failed: disk full",
    },
  ])("$name leaves an error entry until dismissed", async ({ run, key, message, sentence = "No network" }) => {
    for (const cmd of ["download_ytdlp", "download_whisper_model", "delete_dependency", "delete_model"]) host.fail(cmd, sentence);
    await run(store);
    expect(store.getProgress().get(key)).toEqual({ dependency: key, status: "error", percentage: 0, message });
    store.dismissProgress(key);
    expect(store.getProgress().size).toBe(0);
  });

  test("a model download sends its name and refreshes the model list", async () => {
    host.answer("download_whisper_model", "ok");
    host.answer("list_installed_models", ["base", "small"]);
    await store.installModel("small");
    expect(host.callsOf("download_whisper_model")).toEqual([{ model_name: "small" }]);
    expect(store.getModels()).toEqual(["base", "small"]);
    expect(store.isModelsChecked()).toBe(true);
  });

  test("an update check that fails keeps the last check time and shows the error; details are checked either way", async () => {
    host.answer("check_for_updates", { checked_at: 1700000000, failed: ["ytdlp"] });
    await store.checkForUpdates(true);
    expect(host.callsOf("check_for_updates")).toEqual([{ force: true }]);
    expect(store.getUpdateStatus()).toEqual({ checking: false, checkedAt: 1700000000, failed: ["ytdlp"], error: null });
    host.fail("check_for_updates", "Update check failed: pool stopped");
    await store.checkForUpdates();
    expect(store.getUpdateStatus()).toEqual({ checking: false, checkedAt: 1700000000, failed: ["ytdlp"], error: "Update check failed: pool stopped" });
    expect(host.callsOf("check_all_dependencies_detailed")).toHaveLength(2);
  });
});
