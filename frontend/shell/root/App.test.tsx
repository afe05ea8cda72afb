import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MockBridge, settle } from "../bridge/mockBridge";
import { installFeatures, resetFeatures, type FeatureServices } from "../featureRegistry";
import App from "../App";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("take_open_requests", []).answer("acknowledge_quit", null).answer("confirm_quit", null);
});
afterEach(() => {
  bridge.uninstall();
  resetFeatures();
  window.history.replaceState(null, "", "/");
});

async function start(path: string) {
  window.history.replaceState(null, "", path);
  render(<App />);
  await act(async () => settle());
}

/** Stand-ins for what features contribute. */
const provide = (services: Partial<FeatureServices>) => installFeatures([{ name: "test", services }]);

const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;

describe("menu actions", () => {
  const menu = (payload: unknown) =>
    act(async () => {
      bridge.emit("menu-action", payload);
      await settle();
    });

  test("about opens About & Credits", async () => {
    await start("/dubbing/p1");
    await menu("about");
    expect(window.location.pathname).toBe("/settings/about");
    // The screen's code arrives on first use; the previous screen stays until it has.
    await waitFor(() => expect(heading()).toBe("About & Credits"), { timeout: 15000 });
  });

  test("website and docs open their addresses with the system", async () => {
    await start("/");
    await menu("website");
    await menu("docs");
    await menu("something-else");
    expect(bridge.opened).toHaveLength(2);
    expect(bridge.opened.every((url) => url.startsWith("https://"))).toBe(true);
    expect(bridge.opened[0]).not.toBe(bridge.opened[1]);
    expect(window.location.pathname).toBe("/");
  });

  test("check_updates runs the forced update check", async () => {
    const checkForUpdates = vi.fn(async () => {});
    provide({ appUpdates: { checkForUpdates, getInfo: () => null, subscribe: () => () => {} } });
    await start("/");
    await menu("check_updates");
    expect(checkForUpdates).toHaveBeenCalledWith(true);
  });
});

describe("open requests", () => {
  test("a subtitle queued before the page started opens in the editor with its path", async () => {
    bridge.answer("take_open_requests", [{ action: "open", paths: ["/home/tester/movie.srt", "/home/tester/clip.mp4"] }]);
    await start("/");
    expect(window.location.pathname).toBe("/edit");
    expect((window.history.state as { usr?: unknown }).usr).toEqual({ openSubtitle: "/home/tester/movie.srt" });
  });

  test("videos of a later launch go to the Extract screen's list", async () => {
    const added: string[] = [];
    provide({ extractList: { addPath: async (path) => void added.push(path) } });
    await start("/");
    bridge.answer("take_open_requests", [{ action: "extract", paths: ["/v/a.mkv", "/v/b.mp3"] }]);
    await act(async () => {
      bridge.emit("open-requests-pending", null);
      await settle();
    });
    expect(window.location.pathname).toBe("/extract");
    expect(added).toEqual(["/v/a.mkv"]);
  });
});

describe("the About screen", () => {
  test("Check for Updates stays busy until the forced check has finished", async () => {
    let finish: () => void = () => {};
    const checkForUpdates = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    provide({ appUpdates: { checkForUpdates, getInfo: () => null, subscribe: () => () => {} } });
    await start("/settings/about");
    const button = () => screen.getByRole("button", { name: /Check for Updates/ }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(button());
      await settle();
    });
    expect(checkForUpdates).toHaveBeenCalledWith(true);
    expect(button().disabled).toBe(true);
    await act(async () => {
      finish();
      await settle();
    });
    expect(button().disabled).toBe(false);
  });

  test("links show the address without its scheme and open in the system's browser", async () => {
    await start("/settings/about");
    const link = screen.getByRole("link", { name: "github.com/ggml-org/whisper.cpp" });
    await act(async () => {
      fireEvent.click(link);
      await settle();
    });
    expect(bridge.opened).toEqual(["https://github.com/ggml-org/whisper.cpp"]);
    expect(window.location.pathname).toBe("/settings/about");
    expect(screen.getByText("Quillora v3.0.0")).toBeTruthy();
  });
});

test("the update banner is shown while the checker says an update is available", async () => {
  const info = { updateAvailable: true as const, latestVersion: "3.1.0", downloadUrl: "https://quillora.invalid/d", releaseNotes: "" };
  provide({
    UpdateBanner: ({ info: shown }) => <div role="alert">Update {shown.latestVersion}</div>,
    appUpdates: { checkForUpdates: async () => {}, getInfo: () => info, subscribe: () => () => {} },
  });
  await start("/");
  expect(screen.getByRole("alert").textContent).toBe("Update 3.1.0");
});
