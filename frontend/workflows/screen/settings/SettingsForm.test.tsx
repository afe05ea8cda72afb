import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { MockBridge, settle } from "../../../shell/bridge/mockBridge";
import { DEFAULT_CLEANUP_RULES } from "../../../subtitles/cleanupRules";
import { actionRegistry } from "../../actions";
import type { WorkflowConfig } from "../../model/types";
import { mergeWithDefaults } from "../../model/workflowModel";
import { SettingsForm } from "./SettingsForm";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("list_installed_models", ["base"]);
  bridge.answer("check_all_dependencies_fast", {});
});
afterEach(() => bridge.uninstall());

async function flush() {
  await act(async () => settle());
}

/** The form as the screen uses it: every patch is merged into the stored settings. */
function showForm(actionId: string, stored: WorkflowConfig = {}) {
  const action = actionRegistry.get(actionId)!;
  const patches: WorkflowConfig[] = [];
  let latest: WorkflowConfig = stored;
  function Harness() {
    const [config, setConfig] = useState<WorkflowConfig>(stored);
    latest = config;
    return (
      <SettingsForm
        action={action}
        config={config}
        onChange={(patch) => {
          patches.push(patch);
          setConfig((previous) => ({ ...previous, ...patch }));
        }}
      />
    );
  }
  render(<Harness />);
  return { action, patches, config: () => latest };
}

/** The labels of the fields shown, in order. */
function shownLabels(): string[] {
  return [...document.querySelectorAll("label, [role=switch], section[aria-label]")]
    .map((element) => element.getAttribute("aria-label") ?? element.textContent ?? "")
    .filter((text) => text !== "");
}

describe("which fields the form shows", () => {
  test.each([
    { name: "Whisper takes a vocabulary hint", action: "transcribe", stored: { model: "base" }, shown: ["Vocabulary hint"], hidden: [] as string[] },
    { name: "Parakeet takes none, so the field is gone", action: "transcribe", stored: { model: "parakeet" }, shown: ["Model"], hidden: ["Vocabulary hint"] },
    { name: "Export next to the original hides the folder fields", action: "export", stored: {}, shown: ["File name"], hidden: ["Folder", "Keep subfolders"] },
    { name: "Export to a folder shows them", action: "export", stored: { destination: "folder" }, shown: ["Folder", "Keep subfolders", "File name"], hidden: [] },
  ])("$name", async ({ action, stored, shown, hidden }) => {
    showForm(action, stored);
    await flush();
    for (const label of shown) expect(shownLabels()).toContain(label);
    for (const label of hidden) expect(shownLabels()).not.toContain(label);
  });

  test("an action without fields says so", () => {
    showForm("subtitles.convert");
    expect(screen.getByText("This action has no settings.")).toBeTruthy();
  });

  test("changing the setting a condition reads shows the field at once", () => {
    showForm("export");
    expect(screen.queryByLabelText("Folder")).toBeNull();
    fireEvent.change(screen.getByLabelText("Save to"), { target: { value: "folder" } });
    expect(screen.getByLabelText("Folder")).toBeTruthy();
  });
});

describe("the plain editors report a patch of their own key", () => {
  test("an emptied number field stores not a number, which the step's checks report", () => {
    const { action, patches, config } = showForm("subtitles.shift");
    const field = screen.getByLabelText("Shift by") as HTMLInputElement;
    expect(field.value).toBe("1");
    expect(screen.getByText("s")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    expect(patches.at(-1)!.seconds).toBeNaN();
    expect(field.value).toBe("");
    expect(action.validate(mergeWithDefaults(action, config())).map((issue) => issue.message)).toEqual([
      "Choose how many seconds to shift by; zero changes nothing.",
    ]);
    fireEvent.change(field, { target: { value: "-2.5" } });
    expect(patches.at(-1)).toEqual({ seconds: -2.5 });
    expect(action.validate(mergeWithDefaults(action, config()))).toEqual([]);
  });

  test("a stored number that is not a number shows an empty field", () => {
    showForm("subtitles.shift", { seconds: null });
    expect((screen.getByLabelText("Shift by") as HTMLInputElement).value).toBe("");
  });

  test.each([
    { name: "multi-line", action: "subtitles.aiCleanup", label: "Context", tag: "TEXTAREA", rows: "3", maxLength: 2000, placeholder: "What it is, who speaks, names to keep" },
    { name: "one line", action: "export", label: "File name", tag: "INPUT", rows: null, maxLength: 200, placeholder: "{name}.{language}" },
  ])("text, $name: its box, placeholder and maximum length", ({ action, label, tag, rows, maxLength, placeholder }) => {
    const { patches } = showForm(action);
    const box = screen.getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement;
    expect(box.tagName).toBe(tag);
    expect(box.getAttribute("rows")).toBe(rows);
    expect(box.maxLength).toBe(maxLength);
    expect(box.placeholder).toBe(placeholder);
    fireEvent.change(box, { target: { value: "Named" } });
    expect(patches.at(-1)).toEqual({ [action === "export" ? "template" : "contextHint"]: "Named" });
  });

  test("a toggle shows its label and help beside the switch and flips its value", () => {
    const { patches } = showForm("media.embed");
    const toggle = screen.getByRole("switch", { name: "Remove the subtitle tracks the video already has" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("Players show it without being asked.")).toBeTruthy();
    fireEvent.click(toggle);
    expect(patches.at(-1)).toEqual({ removeExisting: true });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
  });

  test("a select reports the chosen value and shows that option's hint", () => {
    const { patches } = showForm("subtitles.makeFile");
    expect(screen.getByText(/An ASS file keeps its styles and signs/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Format"), { target: { value: "vtt" } });
    expect(patches.at(-1)).toEqual({ format: "vtt" });
    expect(screen.queryByText(/An ASS file keeps its styles and signs/)).toBeNull();
  });

  test("a stored select value the options lack is shown as it is, not as the first option", () => {
    showForm("subtitles.makeFile", { format: "sbv" });
    expect((screen.getByLabelText("Format") as HTMLSelectElement).value).toBe("sbv");
  });

  test("a folder is typed or chosen through the folder dialog", async () => {
    const { patches } = showForm("export", { destination: "folder" });
    const field = screen.getByLabelText("Folder") as HTMLInputElement;
    expect(field.placeholder).toBe("Choose a folder");
    bridge.scriptDialog("open", ["/home/tester/out"]);
    fireEvent.click(screen.getByRole("button", { name: "Choose" }));
    await flush();
    expect(bridge.dialogsShown.at(-1)?.args).toMatchObject({ directory: true });
    expect(patches.at(-1)).toEqual({ folder: "/home/tester/out" });
    expect(field.value).toBe("/home/tester/out");
  });

  test("cancelling the folder dialog changes nothing", async () => {
    const { patches } = showForm("export", { destination: "folder", folder: "/keep" });
    bridge.scriptDialog("open", null);
    fireEvent.click(screen.getByRole("button", { name: "Choose" }));
    await flush();
    expect(patches).toEqual([]);
  });

  test("the model field lists the installed models", async () => {
    showForm("transcribe", { model: "base" });
    await flush();
    const picker = screen.getByLabelText("Model") as HTMLSelectElement;
    expect([...picker.options].map((option) => option.textContent)).toContain("Base — Fast");
    expect(picker.value).toBe("base");
  });
});

describe("the custom editors report their whole value under the field's key", () => {
  test("a clean-up rule switched off keeps every other rule", () => {
    const { patches } = showForm("subtitles.cleanup");
    fireEvent.click(screen.getByRole("checkbox", { name: /SDH descriptions/ }));
    expect(patches.at(-1)).toEqual({ options: { ...DEFAULT_CLEANUP_RULES, remove_sdh: false } });
  });

  test("a sync option set keeps the others", () => {
    const { patches } = showForm("subtitles.sync");
    fireEvent.click(screen.getByRole("switch", { name: "Use auditok voice detection" }));
    expect(patches.at(-1)).toEqual({ options: { noFixFramerate: false, useGss: false, useAuditok: true, maxOffsetSeconds: 60 } });
  });

  test("the colour's None stores an empty text", () => {
    const { patches } = showForm("subtitles.color");
    fireEvent.click(screen.getByRole("button", { name: "None" }));
    expect(patches.at(-1)).toEqual({ color: "" });
    expect(screen.getByRole("button", { name: "None" }).getAttribute("aria-pressed")).toBe("true");
  });

  test.each([
    { action: "input.media", add: "Add videos" },
    { action: "input.subtitles", add: "Add subtitle files" },
    { action: "input.convertible", add: "Add image subtitles" },
  ])("$action gets the path list for its kind", async ({ action, add }) => {
    const { patches } = showForm(action);
    bridge.scriptDialog("open", ["/v/one"]);
    fireEvent.click(screen.getByRole("button", { name: add }));
    await flush();
    expect(patches.at(-1)).toEqual({ paths: ["/v/one"] });
  });
});

test("a dialog failure in the folder field is written to the console", async () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  showForm("export", { destination: "folder" });
  fireEvent.click(screen.getByRole("button", { name: "Choose" }));
  await flush();
  expect(errors.mock.calls[0][0]).toBe("Failed to choose a folder:");
});
