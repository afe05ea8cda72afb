import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../bridge/mockBridge";
import { HOST } from "../bridge/pageServices";
import { askConfirm, openExternal, showError, showMessage } from "./dialogs";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

describe("askConfirm", () => {
  test.each<{ name: string; answer: boolean }>([
    { name: "OK answers true", answer: true },
    { name: "cancel answers false", answer: false },
  ])("$name", async ({ answer }) => {
    bridge.scriptDialog("ask", answer);
    await expect(askConfirm("Delete model", "Delete it?", "Delete")).resolves.toBe(answer);
    expect(bridge.dialogsShown[0].args).toEqual({ text: "Delete it?", title: "Delete model", kind: "warning", okLabel: "Delete", cancelLabel: "Cancel" });
  });

  test("a question box that cannot be shown answers false, so nothing destructive goes ahead", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail(HOST.dialogAsk, "No window to show the question in.");
    await expect(askConfirm("Delete model", "Delete it?", "Delete", "Keep")).resolves.toBe(false);
  });
});

describe("message boxes", () => {
  test("showError shows the error's message in an error box", async () => {
    await showError("Export failed", new Error("Disk full"));
    await showError("Export failed", "plain text");
    expect(bridge.dialogsShown.map((d) => d.args)).toEqual([
      { text: "Disk full", title: "Export failed", kind: "error" },
      { text: "plain text", title: "Export failed", kind: "error" },
    ]);
  });

  test("a message box that cannot be shown is ignored", async () => {
    bridge.fail(HOST.dialogMessage, "no window");
    await expect(showMessage("Title", "Text")).resolves.toBeUndefined();
  });
});

describe("openExternal", () => {
  test("opens the address through the shell", async () => {
    const open = vi.spyOn(window, "open");
    await openExternal("https://example.org/a");
    expect(bridge.opened).toEqual(["https://example.org/a"]);
    expect(open).not.toHaveBeenCalled();
  });

  test("falls back to a new window without opener or referrer when the shell refuses", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    bridge.fail(HOST.openUrl, "refused");
    await openExternal("https://example.org/b");
    expect(open).toHaveBeenCalledWith("https://example.org/b", "_blank", "noopener,noreferrer");
    expect(error.mock.calls[0][0]).toBe("[openExternal] shell.open failed, falling back to window.open:");
  });
});
