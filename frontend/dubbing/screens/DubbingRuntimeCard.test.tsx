import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { dependencyStore } from "../../dependencies/store";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { DubbingRuntimeCard } from "./DubbingRuntimeCard";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("list_installed_models", []);
});
afterEach(() => bridge.uninstall());

const runtime = (fields: Record<string, unknown>) => ({ "dubbing-runtime": { name: "dubbing-runtime", installed: false, supported: true, version: null, path: null, variant: null, update: null, ...fields } });

test.each<[string, Record<string, unknown>, string | null, string | null]>([
  ["installed", { installed: true, version: "2026.10.30" }, null, null],
  ["missing", {}, "The dubbing runtime is not installed", "Install"],
  ["missing and not installable in this build", { not_installable: "No SHA-256 digest is known for this build." }, "No SHA-256 digest is known for this build.", null],
  ["on an unsupported system", { supported: false }, "Dubbing is not available on this system", null],
])("a runtime %s", async (_, fields, text, button) => {
  bridge.answer("check_all_dependencies_detailed", runtime(fields)).answer("check_all_dependencies_fast", runtime(fields));
  await act(async () => dependencyStore.refresh());
  const { container } = render(<DubbingRuntimeCard />);
  if (text === null) expect(container.textContent).toBe("");
  else expect(container.textContent).toContain(text);
  expect(screen.queryAllByRole("button")).toHaveLength(button ? 1 : 0);
  if (button === "Install") {
    bridge.answer("download_dubbing_runtime", "done");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Install" })));
    expect(bridge.callsOf("download_dubbing_runtime")).toHaveLength(1);
  }
});
