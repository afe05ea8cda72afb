import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { TaskRegistry } from "../shell/taskRegistry";
import { AUTO_UPDATE_RETRY_MS, DependencyAutoUpdater, FIRST_CHECK_DELAY_MS, attemptKey, pickAutoUpdate, type AutoUpdateInput } from "./autoUpdater";
import { DependencyStore, emptyDependencies, mergeStatus, type DependencyInfo, type ProgressEntry } from "./store";

function info(name: string, fields: Partial<DependencyInfo> = {}): DependencyInfo {
  return { name, installed: true, supported: true, version: "1", path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
}

const NOW = 1_800_000_000_000;

function input(answer: Record<string, DependencyInfo>, overrides: Partial<AutoUpdateInput> = {}): AutoUpdateInput {
  return { enabled: true, idle: true, dependencies: mergeStatus(emptyDependencies(), answer), progress: new Map(), attempts: new Map(), now: NOW, ...overrides };
}

const running = (dependency: string, status = "downloading"): Map<string, ProgressEntry> =>
  new Map([[dependency, { dependency, status, percentage: 10, message: "" }]]);

describe("pickAutoUpdate", () => {
  const ytdlp = info("ytdlp", { update: "2025.2.1" });
  test.each([
    { name: "an outdated small tool", given: input({ ytdlp }), pick: "ytdlp" },
    { name: "switched off", given: input({ ytdlp }, { enabled: false }), pick: null },
    { name: "a task runs", given: input({ ytdlp }, { idle: false }), pick: null },
    { name: "a tool install runs", given: input({ ytdlp }, { progress: running("ffsubsync", "extracting") }), pick: null },
    { name: "a model download does not count", given: input({ ytdlp }, { progress: running("whisper-base") }), pick: "ytdlp" },
    { name: "a failure entry does not block", given: input({ ytdlp }, { progress: running("ffmpeg", "error") }), pick: "ytdlp" },
    { name: "whisper with an unknown variant", given: input({ whisper: info("whisper", { update: "1.8" }) }), pick: null },
    { name: "whisper with a known variant", given: input({ whisper: info("whisper", { update: "1.8", variant: "cpu" }) }), pick: "whisper" },
    { name: "parakeet is too large", given: input({ parakeet: info("parakeet", { update: "2" }) }), pick: null },
    { name: "qwen3-asr is too large", given: input({ qwen3asr: info("qwen3asr", { update: "2" }) }), pick: null },
    { name: "the dubbing runtime is too large", given: input({ "dubbing-runtime": info("dubbing-runtime", { update: "2" }) }), pick: null },
    { name: "a failed attempt under 30 minutes ago", given: input({ ytdlp }, { attempts: new Map([[attemptKey("ytdlp", "2025.2.1"), NOW - AUTO_UPDATE_RETRY_MS + 1]]) }), pick: null },
    { name: "a failed attempt 30 minutes ago", given: input({ ytdlp }, { attempts: new Map([[attemptKey("ytdlp", "2025.2.1"), NOW - AUTO_UPDATE_RETRY_MS]]) }), pick: "ytdlp" },
    { name: "an update already done", given: input({ ytdlp }, { attempts: new Map([[attemptKey("ytdlp", "2025.2.1"), Infinity]]) }), pick: null },
    { name: "a newer version than the one tried", given: input({ ytdlp }, { attempts: new Map([[attemptKey("ytdlp", "2025.1.1"), Infinity]]) }), pick: "ytdlp" },
  ])("$name: $pick", ({ given, pick }) => {
    expect(pickAutoUpdate(given)?.name ?? null).toBe(pick);
  });

  test("the first outdated tool in catalogue order comes first, with its variant", () => {
    const choice = pickAutoUpdate(input({ ytdlp, whisper: info("whisper", { update: "1.8", variant: "cpu" }) }));
    expect(choice).toEqual({ name: "whisper", update: "1.8", variant: "cpu" });
  });
});

describe("the background updater", () => {
  let host: MockBridge;
  let tasks: TaskRegistry;
  let store: DependencyStore;
  let updater: DependencyAutoUpdater;

  beforeEach(async () => {
    host = new MockBridge().install();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    window.localStorage.setItem("autoUpdateDependencies", "true");
    tasks = new TaskRegistry();
    store = new DependencyStore(tasks);
    updater = new DependencyAutoUpdater(store, tasks);
    host.answer("check_all_dependencies_detailed", { ytdlp: info("ytdlp", { version: "2024.1.1", update: "2025.2.1" }) });
    host.answer("list_installed_models", []);
    await store.refreshDetails();
  });
  afterEach(() => host.uninstall());

  test("a failed background update is left as an error entry and retried no earlier than 30 minutes after it began", async () => {
    host.fail("download_ytdlp", "The download server answered 503");
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);
    expect(store.getProgress().get("ytdlp")?.message).toBe("Automatic update failed: The download server answered 503");
    expect(tasks.getTasks().size).toBe(0);

    await host.clock.advance(AUTO_UPDATE_RETRY_MS - 1);
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);

    await host.clock.advance(1);
    host.answer("download_ytdlp", "ok");
    host.answer("check_all_dependencies_detailed", { ytdlp: info("ytdlp", { version: "2025.2.1" }) });
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(2);
    expect(store.getProgress().has("ytdlp")).toBe(false);
  });

  test("a successful update is not tried again while the program runs", async () => {
    host.answer("download_ytdlp", "ok");
    await updater.evaluate();
    await host.clock.advance(AUTO_UPDATE_RETRY_MS * 4);
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);
  });

  test("nothing is installed while a task runs; the end of the task starts the update", async () => {
    host.answer("download_ytdlp", "ok");
    updater.start();
    tasks.begin("transcribe:/v.mp4", "Transcribing v.mp4");
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(0);
    tasks.end("transcribe:/v.mp4");
    await settle();
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);
  });

  test("with the switch off nothing is installed; switching it on installs at once", async () => {
    host.answer("download_ytdlp", "ok");
    window.localStorage.setItem("autoUpdateDependencies", "false");
    await updater.evaluate();
    expect(host.callsOf("download_ytdlp")).toHaveLength(0);
    updater.setEnabled(true);
    await settle();
    expect(window.localStorage.getItem("autoUpdateDependencies")).toBe("true");
    expect(host.callsOf("download_ytdlp")).toHaveLength(1);
  });

  test("the first update check runs 20 seconds after the start, not forced", async () => {
    host.answer("check_for_updates", { checked_at: 1, failed: [] });
    updater.start();
    await host.clock.advance(FIRST_CHECK_DELAY_MS - 1);
    expect(host.callsOf("check_for_updates")).toHaveLength(0);
    await host.clock.advance(1);
    expect(host.callsOf("check_for_updates")).toEqual([{ force: false }]);
  });
});
