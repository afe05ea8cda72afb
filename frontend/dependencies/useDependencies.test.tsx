import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { TaskRegistry } from "../shell/taskRegistry";
import { DependencyStore, dependencyStore, type DependencyInfo } from "./store";
import { dependencySummarySource, useDependencies } from "./useDependencies";

function info(name: string, installed: boolean, update: string | null = null): DependencyInfo {
  return { name, installed, supported: true, version: installed ? "1" : null, path: null, variant: null, update, source: null, not_installable: null };
}

let host: MockBridge;

beforeEach(() => {
  host = new MockBridge().install();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

function Probe({ store, checkModels }: { store: DependencyStore; checkModels?: boolean }) {
  const view = useDependencies({ checkModels }, store);
  return (
    <div data-testid="probe">
      {JSON.stringify({ ready: view.isCoreReady, missing: view.missingCoreDependencies, checked: view.isCoreDependenciesChecked, models: view.installedModels, outdated: view.outdated })}
    </div>
  );
}

const probe = () => JSON.parse(screen.getAllByTestId("probe")[0].textContent ?? "{}");

describe("useDependencies", () => {
  test.each([
    { name: "nothing reported", answer: {}, ready: false, missing: ["FFmpeg", "FFprobe"] },
    { name: "FFprobe missing", answer: { ffmpeg: info("ffmpeg", true), ffprobe: info("ffprobe", false) }, ready: false, missing: ["FFprobe"] },
    { name: "both installed", answer: { ffmpeg: info("ffmpeg", true), ffprobe: info("ffprobe", true) }, ready: true, missing: [] },
  ])("core tools with $name", async ({ answer, ready, missing }) => {
    const store = new DependencyStore(new TaskRegistry());
    host.answer("check_all_dependencies_fast", answer);
    render(<Probe store={store} />);
    expect(probe()).toMatchObject({ ready: false, checked: false });
    await act(async () => {
      await store.refreshInstalled();
    });
    expect(probe()).toMatchObject({ ready, missing, checked: true });
  });

  test("with checkModels the installed models are listed once, when never checked", async () => {
    const store = new DependencyStore(new TaskRegistry());
    host.answer("list_installed_models", ["base"]);
    const { rerender } = render(<Probe store={store} checkModels />);
    await act(async () => settle());
    rerender(<Probe store={store} checkModels />);
    render(<Probe store={store} checkModels />);
    await act(async () => settle());
    expect(host.callsOf("list_installed_models")).toHaveLength(1);
    expect(probe().models).toEqual(["base"]);
  });

  test("the frame's summary follows the page's store", async () => {
    host.answer("check_all_dependencies_detailed", { ffmpeg: info("ffmpeg", true, "7.1"), ffprobe: info("ffprobe", true) });
    await dependencyStore.refreshDetails();
    expect(dependencySummarySource.getSummary()).toEqual({ checked: true, coreReady: true, outdated: ["ffmpeg"] });
  });
});
