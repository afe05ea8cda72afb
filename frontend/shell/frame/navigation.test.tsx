import { afterEach, describe, expect, test } from "vitest";
import { act, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { installFeatures, resetFeatures, type DependencySummary } from "../featureRegistry";
import { createStore } from "../store";
import { NAV_MENUS, isEntryActive, sidebarStatus, updatesTooltip, type SidebarType } from "./navigation";
import { Sidebar } from "./Sidebar";

afterEach(() => resetFeatures());

const entry = (type: SidebarType, label: string) => {
  const menu = NAV_MENUS[type];
  const found = [...menu.groups.flatMap((g) => g.entries), menu.foot].find((e) => e.label === label);
  if (!found) throw new Error(`no entry ${label}`);
  return found;
};

function renderSidebar(type: SidebarType, path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Sidebar type={type} />
    </MemoryRouter>,
  );
}

const activeLabels = () => screen.queryAllByRole("link").filter((link) => link.getAttribute("aria-current") === "page").map((link) => link.querySelector("[data-nav-label]")?.textContent);

describe("which entry is active", () => {
  test.each<{ path: string; type: SidebarType; label: string; active: boolean; foot?: boolean }>([
    { path: "/dubbing", type: "dashboard", label: "Dubbing", active: true },
    { path: "/dubbing/abc", type: "dashboard", label: "Dubbing", active: true },
    { path: "/dubbing/voices", type: "dashboard", label: "Dubbing", active: true },
    { path: "/dubbingx", type: "dashboard", label: "Dubbing", active: false },
    { path: "/", type: "dashboard", label: "Dashboard", active: true },
    { path: "/transcribe", type: "dashboard", label: "Dashboard", active: false },
    { path: "/tools/shift", type: "dashboard", label: "Tools", active: true },
    { path: "/tools/color", type: "dashboard", label: "Tools", active: false },
    { path: "/sermon/profiles", type: "sermon", label: "Sermon Mode", active: false },
    { path: "/sermon/new", type: "sermon", label: "Sermon Mode", active: true },
    { path: "/sermon/p-12", type: "sermon", label: "Sermon Mode", active: true },
    { path: "/sermonx", type: "sermon", label: "Sermon Mode", active: false },
    { path: "/settings", type: "settings", label: "Dependencies", active: true },
    { path: "/settings/general", type: "settings", label: "Dependencies", active: false },
    ...["/settings", "/settings/general", "/settings/transcription", "/settings/ai-providers", "/settings/about"].map((path) => ({
      path,
      type: "dashboard" as const,
      label: "Settings",
      active: true,
      foot: true,
    })),
    { path: "/", type: "dashboard", label: "Settings", active: false, foot: true },
    { path: "/settings/general", type: "tools", label: "Back to main menu", active: false, foot: true },
  ])("$label on $path: $active", ({ path, type, label, active, foot }) => {
    expect(isEntryActive(entry(type, label), path, foot === true && type === "dashboard")).toBe(active);
  });

  test.each<[SidebarType, string, string[]]>([
    ["dashboard", "/dubbing/abc", ["Dubbing"]],
    ["dashboard", "/settings/about", ["Settings"]],
    ["settings", "/settings/about", ["About & Credits"]],
    ["tools", "/tools/sync", ["Sync"]],
    ["sermon", "/sermon/new", ["Sermon Mode"]],
    ["sermon", "/sermon/profiles", ["Church Profiles"]],
    ["dashboard", "/tools/sync", []],
  ])("the %s menu on %s highlights %j", (type, path, labels) => {
    renderSidebar(type, path);
    expect(activeLabels()).toEqual(labels);
  });
});

describe("update badges and the status line follow the dependency summary", () => {
  const provide = (summary: DependencySummary) => {
    const store = createStore(summary);
    installFeatures([{ name: "dependencies", services: { dependencySummary: { getSummary: store.getSnapshot, subscribe: store.subscribe } } }]);
    return (next: DependencySummary) => act(() => store.set(next));
  };

  test.each<[number, string]>([
    [1, "1 update available"],
    [2, "2 updates available"],
  ])("%i outdated tools: a badge on Settings with the tooltip %j", (count, tooltip) => {
    provide({ checked: true, coreReady: true, outdated: Array.from({ length: count }, (_, i) => `tool${i}`) });
    renderSidebar("dashboard", "/");
    const badges = screen.getAllByTestId("update-count");
    expect(badges).toHaveLength(1);
    expect(badges[0].textContent).toBe(String(count));
    expect(badges[0].getAttribute("title")).toBe(tooltip);
    expect(within(badges[0].closest("a")!).getByText("Settings")).toBeTruthy();
    expect(updatesTooltip(count)).toBe(tooltip);
  });

  test("the settings menu shows the count on Dependencies", () => {
    provide({ checked: true, coreReady: true, outdated: ["ffmpeg"] });
    renderSidebar("settings", "/settings/general");
    expect(screen.getByTestId("update-count").closest("a")?.textContent).toContain("Dependencies");
  });

  test("no outdated tool: no badge at all", () => {
    provide({ checked: true, coreReady: true, outdated: [] });
    renderSidebar("dashboard", "/");
    expect(screen.queryByTestId("update-count")).toBeNull();
  });

  test("the status line reads Checking… until the first check, then follows the store", () => {
    const update = provide({ checked: false, coreReady: false, outdated: [] });
    renderSidebar("dashboard", "/");
    expect(screen.getByTestId("sidebar-status").textContent).toBe("Checking…");
    update({ checked: true, coreReady: false, outdated: [] });
    expect(screen.getByTestId("sidebar-status").textContent).toBe("FFmpeg required");
    update({ checked: true, coreReady: true, outdated: [] });
    expect(screen.getByTestId("sidebar-status").textContent).toBe("Ready for extraction");
  });

  test.each<[boolean, boolean, string]>([
    [false, true, "Checking…"],
    [true, false, "FFmpeg required"],
    [true, true, "Ready for extraction"],
  ])("status: checked %s, core ready %s → %s", (checked, ready, text) => {
    expect(sidebarStatus(checked, ready).text).toBe(text);
  });
});
