import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import type { HttpRequest, HttpResponse } from "../shell/bridge/pageServices";
import {
  AppUpdateChecker,
  CACHE_FRESH_MS,
  CHECK_INTERVAL_MS,
  NO_UPDATE_SITE_TEXT,
  UPDATE_CACHE_KEY,
  appUpdateManifestUrl,
  isNewerVersion,
  isTrustedDownloadUrl,
  resolveDownloadUrl,
  type UpdateManifest,
} from "./appUpdate";

const HOUR = 60 * 60 * 1000;
const MANIFEST_URL = "https://updates.quillora.test/latest.json";
const DOWNLOAD = "https://quillora.invalid/download/Quillora-3.1.0.exe";

describe("version comparison", () => {
  test.each([
    ["3.0.1", "3.0.0", true],
    ["3.0.0", "3.0.0", false],
    ["v3.1", "3.0.0", true],
    ["2.99.99", "3.0.0", false],
    ["3.10.0", "3.9.0", true],
    ["3.9.0", "3.10.0", false],
    ["3.0.0.9", "3.0.0", false],
    ["4", "3.99.99", true],
  ])("%s against %s is newer: %s", (remote, local, newer) => {
    expect(isNewerVersion(remote, local)).toBe(newer);
  });
});

describe("download addresses", () => {
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  test.each([
    ["https://quillora.invalid/d.exe", true],
    ["https://dl.quillora.invalid/d.exe", true],
    ["https://QUILLORA.invalid/d.exe", true],
    ["http://quillora.invalid/d.exe", false],
    ["https://evilquillora.invalid/d.exe", false],
    ["https://quillora.invalid.example.org/d.exe", false],
    ["https://example.org/quillora.invalid", false],
    ["not an address", false],
  ])("%s is trusted: %s", (address, trusted) => {
    expect(isTrustedDownloadUrl(address, "quillora.invalid")).toBe(trusted);
  });

  test.each([
    { name: "one address for every platform", url: DOWNLOAD, platform: "linux", expected: DOWNLOAD },
    { name: "the Windows entry on Windows", url: { windows: DOWNLOAD }, platform: "win32", expected: DOWNLOAD },
    { name: "nothing on macOS when only Windows is named", url: { windows: DOWNLOAD }, platform: "darwin", expected: null },
    { name: "the macOS entry on macOS", url: { windows: "x", macos: DOWNLOAD }, platform: "darwin", expected: DOWNLOAD },
    { name: "nothing elsewhere for an object", url: { windows: DOWNLOAD, macos: DOWNLOAD }, platform: "linux", expected: null },
    { name: "an address on another host is dropped", url: "https://example.org/q.exe", platform: "win32", expected: null },
    { name: "an http address is dropped", url: { windows: "http://quillora.invalid/q.exe" }, platform: "win32", expected: null },
    { name: "no address", url: undefined, platform: "win32", expected: null },
  ])("$name", ({ url, platform, expected }) => {
    expect(resolveDownloadUrl(url, platform, "quillora.invalid")).toBe(expected);
  });

  test("an untrusted address is named in a warning", () => {
    resolveDownloadUrl("https://example.org/q.exe", "win32", "quillora.invalid");
    expect(console.warn).toHaveBeenCalledWith("[UpdateCheck] Ignoring untrusted download URL:", "https://example.org/q.exe");
  });
});

describe("the checker", () => {
  let bridge: MockBridge;
  let manifest: UpdateManifest;
  let requests: HttpRequest[];
  let answer: (request: HttpRequest) => HttpResponse;

  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge = new MockBridge().install();
    bridge.platformName = "windows";
    manifest = { version: "3.1.0", download_url: { windows: DOWNLOAD }, release_notes: "Faster exports" };
    requests = [];
    answer = () => ({ status: 200, headers: {}, body: JSON.stringify(manifest) });
    bridge.answerHttp((request) => {
      requests.push(request);
      return answer(request);
    });
  });
  afterEach(() => bridge.uninstall());

  const checker = () => new AppUpdateChecker({ manifestUrl: MANIFEST_URL, domain: "quillora.invalid", currentVersion: "3.0.0" });
  const storeCache = (ageMs: number, cached: unknown = manifest) =>
    window.localStorage.setItem(UPDATE_CACHE_KEY, JSON.stringify({ timestamp: bridge.clock.now() - ageMs, manifest: cached }));
  const boxes = () => bridge.dialogsShown.filter((d) => d.kind === "message").map((d) => d.args);

  test("a newer manifest becomes the update info, is cached and notifies subscribers", async () => {
    const c = checker();
    const listener = vi.fn();
    c.subscribe(listener);

    await c.checkForUpdates(false);

    expect(requests).toEqual([expect.objectContaining({ url: MANIFEST_URL, method: "GET", timeoutMs: 15000 })]);
    expect(c.getInfo()).toEqual({ updateAvailable: true, latestVersion: "3.1.0", downloadUrl: DOWNLOAD, releaseNotes: "Faster exports" });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(JSON.parse(window.localStorage.getItem(UPDATE_CACHE_KEY) ?? "null")).toEqual({ timestamp: bridge.clock.now(), manifest });
    expect(boxes()).toEqual([]);
  });

  test("a manifest without notes gives empty notes", async () => {
    delete manifest.release_notes;
    const c = checker();
    await c.checkForUpdates(false);
    expect(c.getInfo()?.releaseNotes).toBe("");
  });

  test.each([
    { name: "23 hours old answers without a request", age: 23 * HOUR, fetches: 0 },
    { name: "24 hours old is fetched again", age: CACHE_FRESH_MS, fetches: 1 },
    { name: "a time stamp in the future is fetched again", age: -HOUR, fetches: 1 },
  ])("a cache $name", async ({ age, fetches }) => {
    storeCache(age);
    const c = checker();
    await c.checkForUpdates(false);
    expect(requests).toHaveLength(fetches);
    expect(c.getInfo()?.latestVersion).toBe("3.1.0");
  });

  test("a fresh cache naming the current version clears the info and notifies once", async () => {
    const c = checker();
    await c.checkForUpdates(false);
    storeCache(HOUR, { version: "3.0.0", download_url: DOWNLOAD });
    const listener = vi.fn();
    c.subscribe(listener);

    await c.checkForUpdates(false);
    await c.checkForUpdates(false);

    expect(c.getInfo()).toBeNull();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  test("an unreadable cache does not stop checking: the check fetches and overwrites it", async () => {
    window.localStorage.setItem(UPDATE_CACHE_KEY, "{not json");
    const c = checker();

    await c.checkForUpdates(false);

    expect(requests).toHaveLength(1);
    expect(c.getInfo()?.latestVersion).toBe("3.1.0");
    expect(JSON.parse(window.localStorage.getItem(UPDATE_CACHE_KEY) ?? "null").manifest).toEqual(manifest);
  });

  test("a forced check fetches even with a fresh cache", async () => {
    storeCache(HOUR, { version: "3.0.0" });
    const c = checker();
    await c.checkForUpdates(true);
    expect(requests).toHaveLength(1);
    expect(c.getInfo()?.latestVersion).toBe("3.1.0");
  });

  test.each([
    {
      name: "up to date",
      setup: () => (manifest = { version: "3.0.0", download_url: DOWNLOAD }),
      text: "You're up to date — v3.0.0 is the latest version.",
      kind: "info",
    },
    {
      name: "newer, but only for another platform",
      setup: () => (manifest = { version: "3.2.0", download_url: { macos: "https://quillora.invalid/q.dmg" } }),
      text: "Version 3.2.0 is available, but no download was found for this platform.",
      kind: "warning",
    },
    {
      name: "newer, on an untrusted host",
      setup: () => (manifest = { version: "3.2.0", download_url: "https://example.org/q.exe" }),
      text: "Version 3.2.0 is available, but no download was found for this platform.",
      kind: "warning",
    },
    {
      name: "the server refuses",
      setup: () => (answer = () => ({ status: 503, headers: {}, body: "" })),
      text: "Couldn't check for updates (server returned 503). Try again later.",
      kind: "error",
    },
    {
      name: "offline",
      setup: () =>
        (answer = () => {
          throw "Could not resolve host: quillora.invalid";
        }),
      text: "Couldn't check for updates. Check your internet connection and try again.",
      kind: "error",
    },
    {
      name: "the manifest is not JSON",
      setup: () => (answer = () => ({ status: 200, headers: {}, body: "<html>" })),
      text: "Couldn't check for updates. Check your internet connection and try again.",
      kind: "error",
    },
  ])("forced, $name: the user is told in a message box; unforced, nothing is shown", async ({ setup, text, kind }) => {
    setup();
    await checker().checkForUpdates(true);
    expect(boxes()).toEqual([{ text, title: "Check for Updates", kind }]);

    window.localStorage.clear();
    await checker().checkForUpdates(false);
    expect(boxes()).toHaveLength(1);
  });

  test("a failed fetch leaves the info and the cache as they were", async () => {
    const c = checker();
    await c.checkForUpdates(false);
    const cached = window.localStorage.getItem(UPDATE_CACHE_KEY);
    answer = () => ({ status: 500, headers: {}, body: "" });

    await c.checkForUpdates(true);

    expect(c.getInfo()?.latestVersion).toBe("3.1.0");
    expect(window.localStorage.getItem(UPDATE_CACHE_KEY)).toBe(cached);
  });

  test("a newer version without an address for this platform leaves the info as it was", async () => {
    const c = checker();
    await c.checkForUpdates(false);
    manifest = { version: "3.2.0", download_url: { macos: "https://quillora.invalid/q.dmg" } };
    await c.checkForUpdates(true);
    expect(c.getInfo()?.latestVersion).toBe("3.1.0");
    expect(console.warn).toHaveBeenCalledWith("[UpdateCheck] No download URL for platform:", "win32");
  });

  test("a message box that cannot be shown is logged", async () => {
    bridge.fail("host:dialog.message", "no window");
    manifest = { version: "3.0.0" };
    await checker().checkForUpdates(true);
    expect(console.error).toHaveBeenCalledWith("[UpdateCheck] Failed to show dialog:", expect.objectContaining({ message: "no window" }));
  });

  test("initialised, it checks at once and every hour, fetching again once the day has passed", async () => {
    const c = checker();
    c.initialize();
    c.initialize();
    await settle();
    expect(requests).toHaveLength(1);

    await bridge.clock.advance(CHECK_INTERVAL_MS);
    expect(bridge.callsOf("host:platform")).toHaveLength(2);
    expect(requests).toHaveLength(1);

    await bridge.clock.advance(23 * CHECK_INTERVAL_MS);
    expect(requests).toHaveLength(2);
    expect(bridge.clock.pending()).toBe(1);
  });

  describe("the manifest's address", () => {
    afterEach(() => delete window.__quilloraEndpointsBase);

    test.each([
      { name: "the built-in placeholder", base: undefined, url: "https://quillora.invalid/latest.json" },
      { name: "the test server", base: "http://127.0.0.1:4321/", url: "http://127.0.0.1:4321/update-manifest/latest.json" },
    ])("$name", ({ base, url }) => {
      if (base) window.__quilloraEndpointsBase = base;
      expect(appUpdateManifestUrl()).toBe(url);
    });

    test.each([
      { name: "unforced: nothing is looked up or shown", force: false, shown: [] },
      { name: "forced: the user is told why", force: true, shown: [{ text: NO_UPDATE_SITE_TEXT, title: "Check for Updates", kind: "info" }] },
    ])("a placeholder site is never fetched; $name", async ({ force, shown }) => {
      const c = new AppUpdateChecker({ currentVersion: "3.0.0" });
      await c.checkForUpdates(force);
      expect(requests).toEqual([]);
      expect(boxes()).toEqual(shown);
      expect(c.getInfo()).toBeNull();
    });

    test("with the test server set, the default checker fetches from it", async () => {
      window.__quilloraEndpointsBase = "http://127.0.0.1:4321";
      await new AppUpdateChecker({ currentVersion: "3.0.0" }).checkForUpdates(false);
      expect(requests.map((request) => request.url)).toEqual(["http://127.0.0.1:4321/update-manifest/latest.json"]);
    });
  });
});
