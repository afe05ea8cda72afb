import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../bridge/mockBridge";
import { provideFeature, resetFeatures } from "../featureServices";
import App from "../App";
import { SCREEN_ROUTES } from "./routes";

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

const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;

describe("routes", () => {
  test.each(SCREEN_ROUTES.map((route) => [route.path.replace(":projectId", "p1"), route.title] as const))("%s shows %s in the frame", async (path, title) => {
    await start(path);
    expect(heading()).toBe(title);
    expect(screen.getByRole("navigation")).toBeTruthy();
  });

  test("a screen not built yet says so", async () => {
    await start("/youtube");
    expect(screen.getByText("This screen is not available yet.")).toBeTruthy();
  });

  test("/tools is replaced by /tools/shift, so going back does not return to it", async () => {
    await start("/");
    window.history.pushState(null, "", "/tools");
    await act(async () => {
      window.dispatchEvent(new PopStateEvent("popstate"));
      await settle();
    });
    expect(window.location.pathname).toBe("/tools/shift");
    expect(heading()).toBe("Shift Timing");
    await act(async () => {
      window.history.back();
      await new Promise((resolve) => setTimeout(resolve, 20));
      await settle();
    });
    expect(window.location.pathname).toBe("/");
    expect(heading()).toBe("Dashboard");
  });

  test("a path outside the table renders nothing", async () => {
    await start("/nowhere");
    expect(heading()).toBeNull();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  test("choosing a sidebar entry changes the screen in place", async () => {
    await start("/");
    await act(async () => {
      fireEvent.click(screen.getByRole("link", { name: /Settings/ }));
      await settle();
    });
    expect(window.location.pathname).toBe("/settings");
    expect(heading()).toBe("Dependencies");
  });
});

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
    expect(heading()).toBe("About & Credits");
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
    provideFeature("appUpdates", { checkForUpdates, getInfo: () => null, subscribe: () => () => {} });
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
    provideFeature("extractList", { addPath: async (path) => void added.push(path) });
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
    provideFeature("appUpdates", { checkForUpdates, getInfo: () => null, subscribe: () => () => {} });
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
  provideFeature("UpdateBanner", ({ info: shown }) => <div role="alert">Update {shown.latestVersion}</div>);
  provideFeature("appUpdates", { checkForUpdates: async () => {}, getInfo: () => info, subscribe: () => () => {} });
  await start("/");
  expect(screen.getByRole("alert").textContent).toBe("Update 3.1.0");
});
