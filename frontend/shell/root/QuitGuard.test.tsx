import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../bridge/mockBridge";
import { TaskRegistry } from "../taskRegistry";
import { QuitGuard } from "./QuitGuard";

let bridge: MockBridge;
let registry: TaskRegistry;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("acknowledge_quit", null).answer("confirm_quit", null);
  registry = new TaskRegistry();
});
afterEach(() => bridge.uninstall());

const flush = () => act(async () => settle());

async function mount() {
  render(<QuitGuard registry={registry} />);
  await flush();
}

async function closeWindow() {
  await act(async () => {
    bridge.emit("quit-requested", null);
    await settle();
  });
}

const dialog = () => screen.queryByRole("dialog", { name: "Work in progress" });
const confirms = () => bridge.callsOf("confirm_quit").length;

describe("QuitGuard", () => {
  test("an idle close acknowledges and confirms without a dialog", async () => {
    await mount();
    await closeWindow();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["acknowledge_quit", "confirm_quit"]);
    expect(dialog()).toBeNull();
  });

  test("a busy close shows the dialog with every running task and does not confirm", async () => {
    registry.begin("transcribe:/v/a.mp4", "Transcribing a.mp4");
    registry.begin("install:ffmpeg", "Installing FFmpeg");
    await mount();
    await closeWindow();
    expect(bridge.callsOf("acknowledge_quit")).toHaveLength(1);
    expect(confirms()).toBe(0);
    expect(dialog()).not.toBeNull();
    expect(screen.getByText("Quitting now will stop the following, and any progress will be lost:")).toBeTruthy();
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(["Transcribing a.mp4", "Installing FFmpeg"]);
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  test("a task label holding markup is shown as text, never as HTML", async () => {
    registry.begin("k", '<img src="x" onerror="alert(1)">clip.mp4');
    await mount();
    await closeWindow();
    expect(screen.getByRole("listitem").textContent).toBe('<img src="x" onerror="alert(1)">clip.mp4');
    expect(document.querySelector("img")).toBeNull();
  });

  test.each<{ name: string; withdraw: () => void }>([
    { name: "Keep working", withdraw: () => fireEvent.click(screen.getByRole("button", { name: "Keep working" })) },
    { name: "Escape", withdraw: () => fireEvent.keyDown(document, { key: "Escape" }) },
    { name: "a press on the backdrop", withdraw: () => fireEvent.mouseDown(screen.getByTestId("modal-backdrop")) },
  ])("$name keeps the window, also after the task ends", async ({ withdraw }) => {
    registry.begin("transcribe:/v/a.mp4", "Transcribing a.mp4");
    await mount();
    await closeWindow();
    await act(async () => withdraw());
    expect(dialog()).toBeNull();
    await act(async () => {
      registry.end("transcribe:/v/a.mp4");
      await settle();
    });
    expect(confirms()).toBe(0);
  });

  test("the last task ending while the dialog is open confirms", async () => {
    registry.begin("a", "Task A");
    registry.begin("b", "Task B");
    await mount();
    await closeWindow();
    await act(async () => {
      registry.end("a");
      await settle();
    });
    expect(confirms()).toBe(0);
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(["Task B"]);
    await act(async () => {
      registry.end("b");
      await settle();
    });
    expect(confirms()).toBe(1);
    expect(dialog()).toBeNull();
  });

  test("Quit anyway cancels every task together, logs those that fail or find nothing, then confirms", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let releaseSlow: (value: boolean) => void = () => {};
    const slow = vi.fn(() => new Promise<boolean>((resolve) => (releaseSlow = resolve)));
    const failing = vi.fn(async () => {
      throw new Error("no such job");
    });
    const empty = vi.fn(() => false);
    registry.begin("slow", "Mixing", slow);
    registry.begin("failing", "Syncing", failing);
    registry.begin("empty", "Extracting", empty);
    registry.begin("plain", "Unsaved changes");
    await mount();
    await closeWindow();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Quit anyway" }));
      await settle();
    });
    expect([slow, failing, empty].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    expect(confirms()).toBe(0);
    expect((screen.getByRole("button", { name: /Quit anyway/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Keep working" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      releaseSlow(true);
      await settle();
    });
    expect(confirms()).toBe(1);
    expect(error).toHaveBeenCalledWith('[QuitGuard] Failed to cancel "Syncing":', "no such job");
    expect(warn).toHaveBeenCalledWith('[QuitGuard] Cancel found nothing to stop for "Extracting" — its backend process may be orphaned.');
  });

  test("a failed confirm is logged and the next close starts over", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("confirm_quit", "The window could not be closed.");
    await mount();
    await closeWindow();
    expect(error).toHaveBeenCalledWith("[QuitGuard] Failed to confirm quit:", "The window could not be closed.");
    bridge.answer("confirm_quit", null);
    registry.begin("a", "Task A");
    await closeWindow();
    expect(dialog()).not.toBeNull();
    expect(bridge.callsOf("confirm_quit")).toHaveLength(1);
  });

  test("a failed acknowledgement is logged and the quit still goes ahead", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("acknowledge_quit", "boom");
    await mount();
    await closeWindow();
    expect(error).toHaveBeenCalledWith("[QuitGuard] Failed to acknowledge quit:", "boom");
    expect(confirms()).toBe(1);
  });
});
