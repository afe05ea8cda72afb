import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { emptyDependencies, type DependencyInfo, type DependencyMap } from "../../../dependencies/store";
import { MockBridge, settle } from "../../../shell/bridge/mockBridge";
import { ColourEditor } from "./ColourEditor";
import { ModelPicker } from "./ModelPicker";
import { PathListEditor } from "./PathListEditor";
import type { PathInputKind } from "./pathList";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

async function flush() {
  await act(async () => settle());
}

describe("path list", () => {
  /** The editor over a list kept as the screen keeps it. */
  function showList(kind: PathInputKind, initial: string[] = []) {
    const lists: string[][] = [];
    function Harness() {
      const [paths, setPaths] = useState(initial);
      return (
        <PathListEditor
          kind={kind}
          paths={paths}
          onChange={(next) => {
            lists.push(next);
            setPaths(next);
          }}
        />
      );
    }
    render(<Harness />);
    return lists;
  }

  async function add(button: string, chosen: string[] | null) {
    bridge.scriptDialog("open", chosen);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await flush();
  }

  test.each([
    {
      kind: "input.media" as const,
      add: "Add videos",
      filter: "Video and audio files",
      includes: ["mkv", "mp4", "mp3", "wav"],
      empty: "Nothing yet. Add videos or a folder, or drop them on this screen.",
    },
    {
      kind: "input.subtitles" as const,
      add: "Add subtitle files",
      filter: "Subtitle files",
      includes: ["srt", "vtt", "ass"],
      empty: "Nothing yet. Add subtitle files or a folder, or drop them on this screen.",
    },
    {
      kind: "input.convertible" as const,
      add: "Add image subtitles",
      filter: "Image subtitles (PGS, VobSub, MicroDVD)",
      includes: ["sup", "idx", "sub"],
      empty: "Nothing yet. Add .sup, .idx or .sub files or a folder, or drop them on this screen.",
    },
  ])("$kind: its empty text, its add button and its own file filter", async ({ kind, add: button, filter, includes, empty }) => {
    showList(kind);
    expect(screen.getByText(empty)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    await add(button, ["/v/a.x"]);
    const [dialog] = bridge.dialogsShown;
    expect(dialog.args.multiple).toBe(true);
    const filters = dialog.args.filters as { name: string; extensions: string[] }[];
    expect(filters.map((entry) => entry.name)).toEqual([filter]);
    expect(filters[0].extensions).toEqual(expect.arrayContaining(includes));
    for (const other of ["mkv", "srt", "sup"].filter((extension) => !includes.includes(extension))) {
      expect(filters[0].extensions).not.toContain(other);
    }
    expect(screen.queryByText(empty)).toBeNull();
  });

  test.each([
    { name: "the same file in other letter case", listed: ["/v/a.mkv"], chosen: ["/v/A.mkv"], expected: null },
    { name: "a Windows path written with the other separators", listed: ["C:\\V\\a.mkv"], chosen: ["c:/v/A.MKV"], expected: null },
    { name: "one chosen twice in one go", listed: [], chosen: ["/v/b.mkv", "/v/B.mkv"], expected: ["/v/b.mkv"] },
    { name: "new files go after the listed ones, in the chosen order", listed: ["/v/a.mkv"], chosen: ["/v/c.mkv", "/v/b.mkv"], expected: ["/v/a.mkv", "/v/c.mkv", "/v/b.mkv"] },
  ])("adding $name", async ({ listed, chosen, expected }) => {
    const lists = showList("input.media", listed);
    await add("Add videos", chosen);
    expect(lists.at(-1) ?? null).toEqual(expected);
  });

  test("folders are chosen several at a time through the folder dialog", async () => {
    const lists = showList("input.subtitles", ["/v/one.srt"]);
    await add("Add folder", ["/v/season 1", "/v/season 2/"]);
    expect(bridge.dialogsShown[0].args).toMatchObject({ directory: true, multiple: true });
    expect(lists.at(-1)).toEqual(["/v/one.srt", "/v/season 1", "/v/season 2/"]);
    expect(screen.getByRole("button", { name: "Remove season 2" })).toBeTruthy();
  });

  test("each entry shows its name and path; remove takes out that entry only, Clear all of them", async () => {
    const lists = showList("input.media", ["/v/a.mkv", "/w/b.mkv", "/w/c.mkv"]);
    expect(screen.getByText("b.mkv")).toBeTruthy();
    expect(screen.getByText("/w/b.mkv")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove b.mkv" }));
    expect(lists.at(-1)).toEqual(["/v/a.mkv", "/w/c.mkv"]);
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(lists.at(-1)).toEqual([]);
    expect(screen.getByText("Nothing yet. Add videos or a folder, or drop them on this screen.")).toBeTruthy();
  });

  test("a cancelled dialog changes nothing; a failed one is written to the console", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const lists = showList("input.media");
    await add("Add videos", null);
    fireEvent.click(screen.getByRole("button", { name: "Add folder" }));
    await flush();
    expect(lists).toEqual([]);
    expect(errors.mock.calls.map((call) => call[0])).toEqual(["Failed to choose files:"]);
  });
});

describe("colour", () => {
  test.each([
    { name: "None stores an empty text", stored: "#ffff00", press: "None", expected: "" },
    { name: "a swatch stores its colour", stored: "", press: "Cyan", expected: "#00ffff" },
  ])("$name", ({ stored, press, expected }) => {
    const onChange = vi.fn();
    render(<ColourEditor value={stored} onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: press }));
    expect(onChange).toHaveBeenCalledWith(expected);
  });

  test.each([
    { stored: "", pressed: "None" },
    { stored: "#FFFF00", pressed: "Yellow" },
  ])("$stored shows $pressed chosen", ({ stored, pressed }) => {
    render(<ColourEditor value={stored} onChange={() => undefined} />);
    const chosen = screen.getAllByRole("button").filter((button) => button.getAttribute("aria-pressed") === "true");
    expect(chosen.map((button) => button.getAttribute("aria-label"))).toEqual([pressed]);
  });
});

describe("model picker", () => {
  function info(name: string, installed: boolean, notInstallable: string | null = null): DependencyInfo {
    return { name, installed, supported: true, version: null, path: null, variant: null, update: null, source: null, not_installable: notInstallable };
  }
  const engines = (entries: Record<string, DependencyInfo>): DependencyMap => ({ ...emptyDependencies(), ...entries });
  const CANNOT = "This build cannot install it here.";
  const noEngines = engines({ qwen3asr: info("qwen3asr", false, CANNOT), parakeet: info("parakeet", false, CANNOT) });

  function showPicker(value: string, installed: string[], dependencies: DependencyMap) {
    const onChange = vi.fn();
    render(<ModelPicker id="model" value={value} onChange={onChange} installed={installed} dependencies={dependencies} />);
    const select = document.getElementById("model") as HTMLSelectElement;
    return { onChange, select, entries: [...select.options].map((option) => option.textContent) };
  }

  test.each([
    {
      name: "installed models with their speed, then an engine that could be installed",
      value: "small",
      installed: ["small", "tiny"],
      dependencies: engines({ qwen3asr: info("qwen3asr", false, CANNOT), parakeet: info("parakeet", false) }),
      entries: ["Tiny — Fastest", "Small — Medium", "Parakeet 0.6B v3 — install in Settings → Speech Engines"],
    },
    {
      name: "an installed engine model is a model like the others",
      value: "qwen3-asr",
      installed: ["base", "qwen3-asr"],
      dependencies: engines({ qwen3asr: info("qwen3asr", true), parakeet: info("parakeet", false, CANNOT) }),
      entries: ["Base — Fast", "Qwen3-ASR 0.6B — Fast (CPU only)"],
    },
    {
      name: "a chosen model that is missing comes first, marked",
      value: "medium",
      installed: ["base"],
      dependencies: noEngines,
      entries: ["Medium (not installed)", "Base — Fast"],
    },
    {
      name: "an engine not installed is chosen through its install entry, not marked missing",
      value: "parakeet",
      installed: ["base"],
      dependencies: engines({ qwen3asr: info("qwen3asr", false, CANNOT), parakeet: info("parakeet", false) }),
      entries: ["Base — Fast", "Parakeet 0.6B v3 — install in Settings → Speech Engines"],
    },
    {
      name: "nothing installed and nothing installable",
      value: "",
      installed: [],
      dependencies: noEngines,
      entries: ["No models installed"],
    },
  ])("$name", ({ value, installed, dependencies, entries }) => {
    const shown = showPicker(value, installed, dependencies);
    expect(shown.entries).toEqual(entries);
    expect(shown.select.disabled).toBe(entries[0] === "No models installed");
  });

  test.each([
    { name: "a missing Whisper model with Base installed", value: "medium", installed: ["tiny", "base"], button: "Use Base instead", to: "base" },
    { name: "a missing Whisper model with only Small installed", value: "large", installed: ["small", "parakeet"], button: "Use Small instead", to: "small" },
    { name: "an installed model", value: "base", installed: ["base"], button: null, to: null },
    { name: "a missing engine model: no Whisper model is like it", value: "qwen3-asr", installed: ["base"], button: null, to: null },
    { name: "a missing Whisper model and only an engine installed", value: "base", installed: ["parakeet"], button: null, to: null },
  ])("$name", ({ value, installed, button, to }) => {
    const { onChange } = showPicker(value, installed, noEngines);
    const offered = screen.queryByRole("button", { name: /instead$/ });
    expect(offered?.textContent ?? null).toBe(button);
    if (offered) {
      fireEvent.click(offered);
      expect(onChange).toHaveBeenCalledWith(to);
    }
  });

  test("choosing an entry reports its model id", () => {
    const { select, onChange } = showPicker("base", ["base", "small"], noEngines);
    fireEvent.change(select, { target: { value: "small" } });
    expect(onChange).toHaveBeenCalledWith("small");
    expect(within(select).getAllByRole("option")).toHaveLength(2);
  });
});
