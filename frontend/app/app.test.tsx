// The composed application: the shell with every feature of app/features.ts in place.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import App from "../shell/App";
import { composeFeatures, installFeatures, resetFeatures } from "../shell/featureRegistry";
import { NAV_MENUS } from "../shell/frame/navigation";
import { screenRoutes } from "../shell/root/routes";
import { FEATURES } from "./features";

const ROUTES = screenRoutes(composeFeatures(FEATURES).routes);

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("take_open_requests", []).answer("acknowledge_quit", null).answer("confirm_quit", null);
  installFeatures(FEATURES);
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
  test.each(ROUTES.map((route) => [route.path.replace(":projectId", "p1"), route.title] as const))("%s shows %s in the frame", async (path, title) => {
    await start(path);
    expect(heading()).toBe(title);
    expect(screen.getByRole("navigation")).toBeTruthy();
  });

  test("a screen not built yet says so", async () => {
    await start("/dubbing");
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

describe("the composition", () => {
  test("every sidebar entry leads to a screen of the table", () => {
    const paths = new Set(ROUTES.map((route) => route.path));
    const hrefs = Object.values(NAV_MENUS).flatMap((menu) => [...menu.groups.flatMap((group) => group.entries), menu.foot].map((entry) => entry.href));
    expect(hrefs.filter((href) => !paths.has(href))).toEqual([]);
  });

  test("each path has one screen", () => {
    const paths = ROUTES.map((route) => route.path);
    expect(paths.filter((path, index) => paths.indexOf(path) !== index)).toEqual([]);
  });

  test.each([
    ["/transcribe", "Transcribe"],
    ["/settings", "Dependencies"],
    ["/settings/transcription", "Speech Engines"],
    ["/youtube", "YouTube Transcript"],
  ])("%s is the feature's screen, not a placeholder", async (path, title) => {
    await start(path);
    expect(heading()).toBe(title);
    expect(screen.queryByText("This screen is not available yet.")).toBeNull();
  });

  test("the Dashboard names models as the speech-engine catalogue does", () => {
    expect(composeFeatures(FEATURES).services.modelLabel("large-v3")).toBe("Large (v3)");
  });
});
