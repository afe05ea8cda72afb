// Regression: opening General settings before the installed-model list had arrived switched a
// stored VAD choice off, because an empty list looked like a missing VAD model.
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { installFeatures, resetFeatures } from "../shell/featureRegistry";
import { GeneralSettingsScreen } from "../shell/settings/GeneralSettingsScreen";
import { subtitlesFeature } from "./feature";

let host: MockBridge;
let releaseModels: (models: string[]) => void;

beforeEach(() => {
  host = new MockBridge().install();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  host.answer("list_installed_models", () => new Promise<string[]>((resolve) => (releaseModels = resolve)));
  host.answer("check_all_dependencies_detailed", {});
  installFeatures([subtitlesFeature]);
});
afterEach(() => {
  host.uninstall();
  resetFeatures();
});

test("a stored VAD choice survives until the model list says the VAD model is missing", async () => {
  window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ useVad: true }));
  render(
    <MemoryRouter>
      <GeneralSettingsScreen />
    </MemoryRouter>,
  );
  await act(async () => settle());
  const vad = () => screen.getByRole("switch", { name: "Voice Activity Detection (VAD)" });
  expect(host.callsOf("list_installed_models")).toHaveLength(1);
  expect(vad().getAttribute("aria-checked")).toBe("true");
  expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!).useVad).toBe(true);

  await act(async () => {
    releaseModels(["base"]);
    await settle();
  });
  expect(vad().getAttribute("aria-checked")).toBe("false");
  expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!).useVad).toBe(false);
});
