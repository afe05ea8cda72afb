import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { installFeatures, resetFeatures } from "../shell/featureRegistry";
import App from "../shell/App";
import { AppUpdateChecker, DISMISSED_VERSION_KEY, UPDATE_CACHE_KEY, type UpdateManifest } from "./appUpdate";
import { UpdateBanner } from "./UpdateBanner";

let bridge: MockBridge;
let manifest: UpdateManifest;
let checker: AppUpdateChecker;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  bridge = new MockBridge().install();
  bridge.answer("take_open_requests", []).answer("acknowledge_quit", null).answer("confirm_quit", null);
  manifest = { version: "3.1.0", download_url: "https://quillora.invalid/get/3.1.0", release_notes: "Faster exports" };
  bridge.answerHttp(() => ({ status: 200, headers: {}, body: JSON.stringify(manifest) }));
  checker = new AppUpdateChecker({ manifestUrl: "https://updates.quillora.test/latest.json", domain: "quillora.invalid", currentVersion: "3.0.0" });
  installFeatures([{ name: "dependencies", services: { appUpdates: checker, UpdateBanner } }]);
});
afterEach(() => {
  bridge.uninstall();
  resetFeatures();
});

async function check(force = false) {
  await act(async () => {
    await checker.checkForUpdates(force);
    await settle();
  });
}

async function startApp() {
  const view = render(<App />);
  await act(async () => settle());
  return view;
}

const banner = () => screen.queryByRole("status", { name: "Application update" });

test("a newer manifest version shows the banner with its notes; Download opens the address", async () => {
  await startApp();
  expect(banner()).toBeNull();

  await check();

  expect(banner()?.textContent).toContain("Update available — v3.1.0");
  expect(banner()?.textContent).toContain("·Faster exports");
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await settle();
  });
  expect(bridge.opened).toEqual(["https://quillora.invalid/get/3.1.0"]);
});

test("the current version shows no banner", async () => {
  manifest = { version: "3.0.0", download_url: "https://quillora.invalid/get/3.0.0" };
  await startApp();
  await check();
  expect(banner()).toBeNull();
});

test("after Dismiss the banner stays hidden for that version, also on the next start, and shows for a later one", async () => {
  const first = await startApp();
  await check();
  fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(banner()).toBeNull();
  expect(window.localStorage.getItem(DISMISSED_VERSION_KEY)).toBe("3.1.0");

  // The next start answers from the cache, which still names 3.1.0.
  first.unmount();
  checker = new AppUpdateChecker({ manifestUrl: "https://updates.quillora.test/latest.json", domain: "quillora.invalid", currentVersion: "3.0.0" });
  installFeatures([{ name: "dependencies", services: { appUpdates: checker, UpdateBanner } }]);
  const second = await startApp();
  await check();
  expect(checker.getInfo()?.latestVersion).toBe("3.1.0");
  expect(banner()).toBeNull();

  manifest = { ...manifest, version: "3.2.0" };
  await check(true);
  expect(banner()?.textContent).toContain("Update available — v3.2.0");
  second.unmount();
  expect(window.localStorage.getItem(UPDATE_CACHE_KEY)).toContain("3.2.0");
});

test("without release notes there is no separator", async () => {
  delete manifest.release_notes;
  await startApp();
  await check();
  expect(banner()?.textContent).not.toContain("·");
});
