import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";

// The page's dependency store follows "download-progress" from the moment it loads, so the
// mock host is in place before any module of the page is imported.
const host = await vi.hoisted(async () => {
  const { MockBridge } = await import("../shell/bridge/mockBridge");
  return new MockBridge().install();
});

import { settle, cancelledAnswer } from "../shell/bridge/mockBridge";
import { DEPENDENCY_IDS, MODEL_TABLE_ROWS } from "./catalogues";
import { SpeechEnginesScreen } from "./SpeechEnginesScreen";
import { dependencyStore, modelProgressKey, type DependencyInfo } from "./store";

const MODELS_DIR = "/home/tester/.local/share/nl.ferrow.QuilloraApp/models";

function info(name: string, fields: Partial<DependencyInfo> = {}): DependencyInfo {
  return { name, installed: true, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: null, ...fields };
}

async function flush() {
  await act(async () => settle());
}

/** Puts the tools and models in the page's store and opens the screen. */
async function open(status: Record<string, DependencyInfo>, models: string[]) {
  host.answer("check_all_dependencies_detailed", status);
  host.answer("list_installed_models", models);
  await dependencyStore.refresh();
  render(
    <MemoryRouter initialEntries={["/settings/transcription"]}>
      <Routes>
        <Route path="/settings/transcription" element={<SpeechEnginesScreen />} />
        <Route path="/settings" element={<div data-testid="dependencies-screen" />} />
      </Routes>
    </MemoryRouter>,
  );
  await flush();
}

const engineCard = (id: string) => within(screen.getByTestId(`engine-${id}`));
const modelRow = (id: string) => within(screen.getByTestId(`model-${id}`));
const footer = () => screen.getByTestId("footer-status").textContent;
const isDefault = (id: string) => screen.getByTestId(`engine-${id}`).className.includes("ring-2");

async function emitProgress(payload: Record<string, unknown>) {
  await act(async () => {
    host.emit("download-progress", payload);
    await settle();
  });
}

beforeEach(() => {
  host.calls.length = 0;
  host.answer("get_models_dir", MODELS_DIR);
  host.answer("cancel_download", null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  const keys = [...DEPENDENCY_IDS, ...MODEL_TABLE_ROWS.map((model) => modelProgressKey(model.id))];
  for (const key of keys) dependencyStore.dismissProgress(key);
});

describe("readiness", () => {
  test("Whisper with only the VAD model needs a model: notice, badge and footer say so", async () => {
    await open({ whisper: info("whisper", { version: "1.8.0" }) }, ["silero-vad"]);
    expect(engineCard("whisper").getByText("Needs a model")).toBeTruthy();
    const notice = screen.getByText("Setup required").parentElement!;
    expect(notice.textContent).toContain("• Download at least one model");
    expect(notice.textContent).toContain("Click Refresh to detect them.");
    expect(footer()).toBe("Whisper needs a model");
    expect(modelRow("silero-vad").getByText("Installed")).toBeTruthy();
  });

  test("nothing installed: the notice points at the engines and Dependencies", async () => {
    await open({}, []);
    expect(screen.getByText(/Install an engine below: Qwen3-ASR is one download/)).toBeTruthy();
    expect(footer()).toBe("No engine installed");
    expect(engineCard("whisper").getByRole("button", { name: "Set up…" })).toBeTruthy();
    expect(engineCard("parakeet").getByRole("button", { name: "Install" })).toBeTruthy();
  });

  test("engines this build cannot install here say why, offer no button, and the notice names only whisper.cpp", async () => {
    const reason = (title: string) => `${title} cannot be installed by this build yet.`;
    await open(
      {
        whisper: info("whisper", { installed: false }),
        qwen3asr: info("qwen3asr", { installed: false, not_installable: reason("Qwen3-ASR") }),
        parakeet: info("parakeet", { installed: false, not_installable: reason("Parakeet") }),
      },
      [],
    );
    const notice = screen.getByText("Setup required").parentElement!;
    expect(notice.textContent).toContain("• Install whisper.cpp from Dependencies, then download a Whisper model below");
    expect(notice.textContent).not.toContain("Qwen3-ASR");
    for (const [id, title] of [["qwen3-asr", "Qwen3-ASR"], ["parakeet", "Parakeet"]]) {
      expect(engineCard(id).getByText("Not installable here")).toBeTruthy();
      expect(engineCard(id).getByText(reason(title))).toBeTruthy();
      expect(engineCard(id).queryAllByRole("button")).toEqual([]);
    }
    expect(engineCard("whisper").getByRole("button", { name: "Set up…" })).toBeTruthy();
  });

  test("an installed Parakeet is enough to be ready", async () => {
    await open({ parakeet: info("parakeet", { version: "Parakeet TDT 0.6B v3" }) }, ["parakeet"]);
    expect(screen.queryByText("Setup required")).toBeNull();
    expect(footer()).toBe("Ready");
    expect(engineCard("parakeet").getByText("Parakeet TDT 0.6B v3")).toBeTruthy();
  });

  test("the models folder is shown once known", async () => {
    await open({}, []);
    expect(screen.getByText(MODELS_DIR)).toBeTruthy();
    expect(screen.getByText("Model files (ggml-*.bin) must live in this directory.")).toBeTruthy();
  });
});

describe("default engine", () => {
  test("Use by default on Whisper picks base over the engine models; on Parakeet it picks parakeet and hides the models", async () => {
    window.localStorage.setItem("transcriptionModel", "qwen3-asr");
    await open({ whisper: info("whisper"), parakeet: info("parakeet"), qwen3asr: info("qwen3asr") }, ["qwen3-asr", "base", "parakeet"]);
    expect(isDefault("qwen3-asr")).toBe(true);
    expect(screen.queryByText("Whisper models")).toBeNull();

    fireEvent.click(engineCard("whisper").getByRole("button", { name: "Use by default" }));
    await flush();
    expect(window.localStorage.getItem("transcriptionModel")).toBe("base");
    expect(isDefault("whisper")).toBe(true);
    expect(engineCard("whisper").getByText("Default")).toBeTruthy();
    expect(engineCard("whisper").queryByRole("button", { name: "Use by default" })).toBeNull();
    expect(screen.getByText("Whisper models")).toBeTruthy();

    fireEvent.click(engineCard("parakeet").getByRole("button", { name: "Use by default" }));
    await flush();
    expect(window.localStorage.getItem("transcriptionModel")).toBe("parakeet");
    expect(screen.queryByText("Whisper models")).toBeNull();
  });

  test("Manage on the Whisper card opens the Dependencies screen", async () => {
    await open({ whisper: info("whisper") }, ["base"]);
    expect(engineCard("whisper").queryByRole("button", { name: "Remove" })).toBeNull();
    fireEvent.click(engineCard("whisper").getByRole("button", { name: "Manage" }));
    await flush();
    expect(screen.getByTestId("dependencies-screen")).toBeTruthy();
  });
});

describe("engine installs", () => {
  test("Parakeet installs with progress, and a failure shows its sentence and offers a retry", async () => {
    let finish!: (error: string) => void;
    host.answer("download_parakeet", () => new Promise((_, reject) => (finish = reject)));
    await open({ parakeet: info("parakeet", { installed: false }) }, []);

    fireEvent.click(engineCard("parakeet").getByRole("button", { name: "Install" }));
    await emitProgress({ dependency: "parakeet", status: "downloading", percentage: 12, message: "Downloading the speech runtime... 12%" });
    expect(engineCard("parakeet").getByRole("progressbar").getAttribute("aria-valuenow")).toBe("12");
    expect(engineCard("parakeet").queryByRole("button", { name: "Install" })).toBeNull();

    await act(async () => {
      finish("There is not enough free disk space to unpack this download. Free some space and try again.");
      await settle();
    });
    expect(engineCard("parakeet").getByRole("alert").textContent).toBe(
      "Install failed: There is not enough free disk space to unpack this download. Free some space and try again.",
    );
    expect(engineCard("parakeet").getByRole("button", { name: "Retry install" })).toBeTruthy();
  });

  test("an outdated Qwen3-ASR offers Update", async () => {
    host.answer("download_qwen3asr", "ok");
    await open({ qwen3asr: info("qwen3asr", { version: "1", update: "2" }) }, ["qwen3-asr"]);
    expect(engineCard("qwen3-asr").getByText("Update available")).toBeTruthy();
    fireEvent.click(engineCard("qwen3-asr").getByRole("button", { name: "Update" }));
    await flush();
    expect(host.callsOf("download_qwen3asr")).toEqual([{}]);
  });

  test("removing an engine takes a confirming second click", async () => {
    host.answer("delete_dependency", "ok");
    await open({ qwen3asr: info("qwen3asr", { version: "1" }) }, ["qwen3-asr"]);
    fireEvent.click(engineCard("qwen3-asr").getByRole("button", { name: "Remove" }));
    await flush();
    expect(host.callsOf("delete_dependency")).toEqual([]);
    fireEvent.click(engineCard("qwen3-asr").getByRole("button", { name: "Confirm?" }));
    await flush();
    expect(host.callsOf("delete_dependency")).toEqual([{ dependency: "qwen3asr" }]);
  });
});

describe("Whisper models", () => {
  test("downloads need whisper.cpp installed", async () => {
    await open({}, []);
    const download = modelRow("base").getByRole("button", { name: "Download" }) as HTMLButtonElement;
    expect(download.disabled).toBe(true);
    expect(download.title).toBe("Install whisper.cpp before downloading models");
  });

  test("a model download shows its progress, can be cancelled, and a failure shows its reason on the row and offers a retry", async () => {
    let fail!: (error: string) => void;
    host.answer("download_whisper_model", () => new Promise((_, reject) => (fail = reject)));
    await open({ whisper: info("whisper") }, []);

    fireEvent.click(modelRow("small").getByRole("button", { name: "Download" }));
    await flush();
    expect(host.callsOf("download_whisper_model")).toEqual([{ model_name: "small" }]);
    await emitProgress({ dependency: "whisper-small", status: "downloading", percentage: 37, message: "Downloading small... 37%" });
    expect(modelRow("small").getByRole("progressbar").getAttribute("aria-valuenow")).toBe("37");

    fireEvent.click(modelRow("small").getByRole("button", { name: "Cancel" }));
    await flush();
    expect(host.callsOf("cancel_download")).toEqual([{ dependency: "whisper-small" }]);

    await act(async () => {
      fail("Download failed: server returned 503 Service Unavailable");
      await settle();
    });
    // The reason is on the row itself, once.
    expect(modelRow("small").getByRole("alert").textContent).toBe("errorFailedDownload failed: server returned 503 Service Unavailable");
    host.answer("download_whisper_model", "ok");
    fireEvent.click(modelRow("small").getByRole("button", { name: "Retry" }));
    await flush();
    expect(host.callsOf("download_whisper_model")).toHaveLength(2);
  });

  test("a cancelled model download returns the row to Download without a failure", async () => {
    host.answer("download_whisper_model", () => Promise.reject(cancelledAnswer("Download cancelled")));
    await open({ whisper: info("whisper") }, []);
    fireEvent.click(modelRow("tiny").getByRole("button", { name: "Download" }));
    await flush();
    expect(modelRow("tiny").queryByText("Failed")).toBeNull();
    expect(modelRow("tiny").getByRole("button", { name: "Download" })).toBeTruthy();
  });

  test("removing a model takes two clicks within 3 seconds", async () => {
    host.answer("delete_model", "ok");
    await open({ whisper: info("whisper") }, ["base"]);
    fireEvent.click(modelRow("base").getByRole("button", { name: "Remove" }));
    await flush();
    expect(modelRow("base").getByRole("button", { name: "Confirm?" }).getAttribute("title")).toBe("Click again to remove");
    await act(async () => host.clock.advance(3000));
    expect(host.callsOf("delete_model")).toEqual([]);
    fireEvent.click(modelRow("base").getByRole("button", { name: "Remove" }));
    fireEvent.click(modelRow("base").getByRole("button", { name: "Confirm?" }));
    await flush();
    expect(host.callsOf("delete_model")).toEqual([{ modelName: "base" }]);
  });
});

describe("re-reading the installed models", () => {
  test("Refresh and the window's focus both read the list again, so hand-copied models appear", async () => {
    await open({ whisper: info("whisper") }, []);
    expect(modelRow("medium").getByText("Not installed")).toBeTruthy();

    host.answer("list_installed_models", ["medium"]);
    host.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(host.callsOf("list_installed_models").length).toBeGreaterThan(0);
    expect(modelRow("medium").getByText("Installed")).toBeTruthy();

    host.answer("list_installed_models", ["medium", "tiny"]);
    host.calls.length = 0;
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await settle();
    });
    expect(host.callsOf("list_installed_models")).toHaveLength(1);
    expect(modelRow("tiny").getByText("Installed")).toBeTruthy();
  });
});
