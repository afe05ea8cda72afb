// The composed application: the shell with every feature of app/features.ts in place.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { dependencyStore } from "../dependencies/store";
import { resetPlatformDetection, detectPlatform } from "../dependencies/platform";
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

/** Waits until the screen's own code has arrived: its frame is shown meanwhile. */
async function screenLoaded() {
  await waitFor(() => expect(document.querySelector("[aria-busy=true]")).toBeNull(), { timeout: 15000 });
  await act(async () => settle());
}

async function start(path: string) {
  window.history.replaceState(null, "", path);
  render(<App />);
  await act(async () => settle());
  await screenLoaded();
}

const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;

describe("routes", () => {
  test.each(ROUTES.map((route) => [route.path.replace(":projectId", "p1"), route.title] as const))("%s shows %s in the frame", async (path, title) => {
    await start(path);
    expect(heading()).toBe(title);
    expect(screen.getByRole("navigation")).toBeTruthy();
  });

  test("a dubbing project's address opens its screen, which says when the project is missing", async () => {
    await start("/dubbing/p1");
    expect(await screen.findByText("This project cannot be opened")).toBeTruthy();
    expect(screen.queryByText("This screen is not available yet.")).toBeNull();
  });

  test("/tools is replaced by /tools/shift, so going back does not return to it", async () => {
    await start("/");
    window.history.pushState(null, "", "/tools");
    await act(async () => {
      window.dispatchEvent(new PopStateEvent("popstate"));
      await settle();
    });
    expect(window.location.pathname).toBe("/tools/shift");
    await screenLoaded();
    expect(heading()).toBe("Shift Timing");
    await act(async () => {
      window.history.back();
      await new Promise((resolve) => setTimeout(resolve, 20));
      await settle();
    });
    expect(window.location.pathname).toBe("/");
    expect(heading()).toBe("Dashboard");
  });

  test.each(["/nowhere", "/settings/transcription-models", "/tools/shift/extra"])("%s shows the not-found page in the frame, with a way to the Dashboard", async (path) => {
    await start(path);
    expect(heading()).toBe("Page not found");
    expect(screen.getByRole("navigation")).toBeTruthy();
    expect(screen.getByText(`Quillora has no screen at ${path}. It may have moved, or the link that led here is out of date.`)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Go to the Dashboard" }));
      await settle();
    });
    expect(window.location.pathname).toBe("/");
    expect(heading()).toBe("Dashboard");
  });

  test("a screen's frame and title show while its code arrives", async () => {
    window.history.replaceState(null, "", "/settings/about");
    render(<App />);
    expect(heading()).toBe("About & Credits");
    expect(screen.getByRole("navigation", { name: "Settings" })).toBeTruthy();
    await screenLoaded();
    expect(screen.getByRole("button", { name: /Check for Updates/ })).toBeTruthy();
  });

  test("choosing a sidebar entry changes the screen in place", async () => {
    await start("/");
    await act(async () => {
      fireEvent.click(screen.getByRole("link", { name: /Settings/ }));
      await settle();
    });
    expect(window.location.pathname).toBe("/settings");
    await screenLoaded();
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
    ["/dubbing", "Dubbing"],
    ["/dubbing/voices", "Voice library"],
  ])("%s is the feature's screen, not a placeholder", async (path, title) => {
    await start(path);
    expect(heading()).toBe(title);
    expect(screen.queryByText("This screen is not available yet.")).toBeNull();
  });

  test("the Dashboard names models as the speech-engine catalogue does", () => {
    expect(composeFeatures(FEATURES).services.modelLabel("large-v3")).toBe("Large (v3)");
  });
});

describe("what a new user reads on this build", () => {
  const tool = (name: string, fields: Record<string, unknown> = {}) => ({ name, installed: false, supported: true, version: null, path: null, variant: null, update: null, ...fields });
  const fromSystem = (name: string) => tool(name, { installed: true, version: "5.1", path: `/usr/bin/${name}`, source: "system" });
  const NOT_HERE = "This build cannot install it here.";
  // Debian's ffmpeg, ffprobe, mkvextract and yt-dlp on PATH; the rest as this build reports them.
  const TOOLS = {
    ffmpeg: fromSystem("ffmpeg"),
    ffprobe: fromSystem("ffprobe"),
    mkvextract: fromSystem("mkvextract"),
    ytdlp: fromSystem("yt-dlp"),
    ffsubsync: tool("ffsubsync", { not_installable: NOT_HERE }),
    qwen3asr: tool("qwen3asr", { not_installable: NOT_HERE }),
    parakeet: tool("parakeet", { not_installable: NOT_HERE }),
    diarization: tool("diarization", { not_installable: NOT_HERE }),
    "dubbing-runtime": tool("dubbing-runtime", { not_installable: NOT_HERE }),
  };
  const STATES = [
    { name: "before whisper.cpp is installed", tools: { ...TOOLS, whisper: tool("whisper") }, models: [] as string[] },
    { name: "with whisper.cpp and no model", tools: { ...TOOLS, whisper: tool("whisper", { installed: true, version: "1.8.2", variant: "cpu" }) }, models: ["silero-vad"] },
  ];

  /** Every sentence the screen shows, and the tooltips, labels and placeholders that go with them. */
  function pageTexts(): string {
    const attributes = [...document.querySelectorAll("[title], [placeholder], [aria-label]")].flatMap((element) =>
      ["title", "placeholder", "aria-label"].map((name) => element.getAttribute(name) ?? ""),
    );
    return [document.body.textContent ?? "", ...attributes].join("\n");
  }

  test.each(STATES)("$name: no screen names a screen that does not exist, and no card claims what this build lacks", async ({ tools, models }) => {
    bridge.answer("check_all_dependencies_fast", tools).answer("check_all_dependencies_detailed", tools).answer("list_installed_models", models);
    bridge.answer("get_binaries_dir", "/home/user/.local/share/nl.ferrow.QuilloraApp/binaries").answer("get_models_dir", "/home/user/.local/share/nl.ferrow.QuilloraApp/models");
    resetPlatformDetection();
    await detectPlatform();
    await act(async () => {
      await dependencyStore.refreshInstalled();
      await dependencyStore.refreshModels();
    });
    const offending: string[] = [];
    for (const route of ROUTES) {
      await start(route.path.replace(":projectId", "p1"));
      const texts = pageTexts();
      if (texts.includes("Transcription Models")) offending.push(`${route.path} names "Transcription Models"`);
      if (route.path.startsWith("/settings")) {
        for (const claim of [/Windows only/, /CUDA|Vulkan|Metal/]) if (claim.test(texts)) offending.push(`${route.path} claims ${claim}`);
      }
      cleanup();
    }
    expect(offending).toEqual([]);
  });
});
