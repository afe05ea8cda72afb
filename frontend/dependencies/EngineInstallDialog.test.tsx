import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";

// The page's dependency store follows "download-progress" from the moment it loads, so the
// mock host is in place before any module of the page is imported.
const host = await vi.hoisted(async () => {
  const { MockBridge } = await import("../shell/bridge/mockBridge");
  return new MockBridge().install();
});

import { settle } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { DEPENDENCY_IDS, SpeechEngineCatalogue, type EngineId, type SpeechEngine } from "./catalogues";
import { EngineInstallDialog } from "./EngineInstallDialog";
import { dependencyStore, type DependencyInfo } from "./store";

const engine = (id: EngineId) => SpeechEngineCatalogue.find((e) => e.id === id)!;

function tool(name: string, installed: boolean): DependencyInfo {
  return { name, installed, supported: true, version: installed ? "1" : null, path: null, variant: null, update: null, source: null, not_installable: null };
}

async function flush() {
  await act(async () => settle());
}

/** A screen that opens the dialog for an engine and can close it, as the Transcribe screen does. */
function Opener({ initial, onInstalled }: { initial: SpeechEngine | null; onInstalled: (engine: SpeechEngine) => void }) {
  const [shown, setShown] = useState<SpeechEngine | null>(initial);
  return (
    <>
      <button type="button" onClick={() => setShown(initial)}>
        open again
      </button>
      <EngineInstallDialog engine={shown} onClose={() => setShown(null)} onInstalled={onInstalled} />
    </>
  );
}

async function show(id: EngineId, { installed = false, models = [] as string[] } = {}) {
  host.answer("check_all_dependencies_detailed", { qwen3asr: tool("qwen3asr", installed && id === "qwen3-asr"), parakeet: tool("parakeet", installed && id === "parakeet") });
  host.answer("list_installed_models", models);
  await dependencyStore.refresh();
  const onInstalled = vi.fn();
  render(<Opener initial={engine(id)} onInstalled={onInstalled} />);
  await flush();
  return onInstalled;
}

/** The install call answers when the test says; the status then reports the tool and its model. */
function pendingInstall(command: string) {
  let finish!: (error?: string) => void;
  host.answer(command, () => new Promise((resolve, reject) => (finish = (error) => (error ? reject(error) : resolve("ok")))));
  return (error?: string) => act(async () => {
    finish(error);
    await settle();
  });
}

beforeEach(() => {
  host.calls.length = 0;
  host.answer("cancel_download", null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  for (const key of DEPENDENCY_IDS) dependencyStore.dismissProgress(key);
});

describe("engine install dialog", () => {
  test("shows nothing without an engine", async () => {
    render(<EngineInstallDialog engine={null} onClose={() => undefined} onInstalled={() => undefined} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("describes the engine: title, best use, trade-off, facts and advice", async () => {
    await show("qwen3-asr");
    const dialog = screen.getByRole("dialog");
    expect(screen.getByText("Install Qwen3-ASR")).toBeTruthy();
    expect(dialog.textContent).toContain(engine("qwen3-asr").best);
    expect(dialog.textContent).toContain(engine("qwen3-asr").tradeoff);
    expect(dialog.textContent).toContain("about 921.6 MB");
    expect(dialog.textContent).toContain("Detected for you");
    expect(dialog.textContent).toContain("For Chinese, dialects and accents, try Qwen3-ASR.");
  });

  test("Qwen3-ASR reports installed only once the tool is installed and its model is listed", async () => {
    const finish = pendingInstall("download_qwen3asr");
    const onInstalled = await show("qwen3-asr");
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await flush();
    expect(taskRegistry.getTasks().get("install:qwen3asr")?.label).toBe("Installing Qwen3-ASR");

    host.answer("check_all_dependencies_detailed", { qwen3asr: tool("qwen3asr", true) });
    host.answer("list_installed_models", []);
    await finish();
    expect(onInstalled).not.toHaveBeenCalled();

    host.answer("list_installed_models", ["qwen3-asr"]);
    await act(async () => {
      await dependencyStore.refreshModels();
    });
    expect(onInstalled).toHaveBeenCalledTimes(1);
    expect(onInstalled).toHaveBeenCalledWith(engine("qwen3-asr"));
    await flush();
    expect(onInstalled).toHaveBeenCalledTimes(1);
  });

  test("an engine already installed when shown is not reported without an install from the dialog", async () => {
    const onInstalled = await show("parakeet", { installed: true, models: ["parakeet"] });
    expect(onInstalled).not.toHaveBeenCalled();
  });

  test("while installing: progress and Cancel download; a failed attempt shows its notice and Retry", async () => {
    const finish = pendingInstall("download_parakeet");
    await show("parakeet");
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await act(async () => {
      host.emit("download-progress", { dependency: "parakeet", status: "downloading", percentage: 55, message: "" });
      await settle();
    });
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("55");
    expect(screen.getByText("Installing…")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Not now" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cancel download" }));
    await flush();
    expect(host.callsOf("cancel_download")).toEqual([{ dependency: "parakeet" }]);

    await finish("The download is not a valid archive: truncated gzip input");
    expect(screen.getByText("The install did not finish")).toBeTruthy();
    expect(screen.getByRole("dialog").textContent).toContain("Install failed: The download is not a valid archive: truncated gzip input");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  test.each([
    { name: "Not now keeps the request: the finished install is reported when the dialog shows again", close: "Not now", reported: 1 },
    { name: "the close control drops the request", close: "Close", reported: 0 },
  ])("$name", async ({ close, reported }) => {
    const finish = pendingInstall("download_parakeet");
    const onInstalled = await show("parakeet");
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await flush();
    // A failed first attempt, then the user closes the dialog.
    await finish("Download failed: connection reset");
    fireEvent.click(screen.getByRole("button", { name: close }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();

    // The tool gets installed some other way while the dialog is closed.
    host.answer("check_all_dependencies_detailed", { parakeet: tool("parakeet", true) });
    host.answer("list_installed_models", ["parakeet"]);
    await act(async () => {
      dependencyStore.dismissProgress("parakeet");
      await dependencyStore.refresh();
    });
    fireEvent.click(screen.getByRole("button", { name: "open again" }));
    await flush();
    expect(onInstalled).toHaveBeenCalledTimes(reported);
  });
});
