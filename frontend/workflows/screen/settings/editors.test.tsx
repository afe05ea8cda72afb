import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { emptyDependencies, type DependencyInfo, type DependencyMap } from "../../../dependencies/store";
import { MockBridge, settle } from "../../../shell/bridge/mockBridge";
import { CLEANUP_PRESETS, CLEANUP_RULE_GROUPS, DEFAULT_CLEANUP_OPTIONS, type CleanupOptions } from "../../../subtitles/cleanupService";
import { CleanupOptionsEditor } from "./CleanupOptionsEditor";
import { ColourEditor } from "./ColourEditor";
import { ModelPicker } from "./ModelPicker";
import { PathListEditor } from "./PathListEditor";
import type { PathInputKind } from "./pathList";
import { SyncOptionsEditor } from "./SyncOptionsEditor";
import { defaultSyncOptions, type SyncOptions } from "./syncOptions";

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

describe("clean-up options", () => {
  function showCleanup(initial: Partial<CleanupOptions> = { ...DEFAULT_CLEANUP_OPTIONS }) {
    const patches: Partial<CleanupOptions>[] = [];
    function Harness() {
      const [options, setOptions] = useState(initial);
      return (
        <CleanupOptionsEditor
          options={options}
          onChange={(patch) => {
            patches.push(patch);
            setOptions((previous) => ({ ...previous, ...patch }));
          }}
        />
      );
    }
    render(<Harness />);
    return patches;
  }

  test.each(CLEANUP_PRESETS.map((preset) => ({ label: preset.label, options: preset.options })))(
    "the preset $label replaces every option",
    ({ label, options }) => {
      const patches = showCleanup({ remove_sdh: true, min_gap_ms: 999 });
      fireEvent.click(screen.getByRole("button", { name: label }));
      expect(patches.at(-1)).toEqual(options);
    },
  );

  test("every rule group's rules show with their labels and hints", () => {
    showCleanup();
    for (const group of CLEANUP_RULE_GROUPS) {
      for (const rule of group.rules) expect(screen.getByRole("checkbox", { name: new RegExp(`${rule.label}.*${rule.hint.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) })).toBeTruthy();
    }
  });

  test.each([
    { name: "Max repetitions 0 becomes 1", field: /Max repetitions/, typed: "0", expected: { max_repetitions: 1 } },
    { name: "an unreadable Max repetitions becomes 1", field: /Max repetitions/, typed: "x", expected: { max_repetitions: 1 } },
    { name: "Max repetitions 4 stays 4", field: /Max repetitions/, typed: "4", expected: { max_repetitions: 4 } },
    { name: "an unreadable Min duration becomes 0", field: /Min duration/, typed: "x", expected: { min_duration_ms: 0 } },
    { name: "Min duration reads whole numbers", field: /Min duration/, typed: "750.9", expected: { min_duration_ms: 750 } },
    { name: "Min gap reads its number", field: /Min gap/, typed: "120", expected: { min_gap_ms: 120 } },
  ])("$name", ({ field, typed, expected }) => {
    const patches = showCleanup();
    fireEvent.change(screen.getByLabelText(field), { target: { value: typed } });
    expect(patches.at(-1)).toEqual(expected);
  });

  test("the timing and deduplication switches carry their own hints", () => {
    const patches = showCleanup();
    fireEvent.click(screen.getByRole("checkbox", { name: /Fix overlaps.*Repair overlapping timestamps/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Merge similar.*Combine consecutive similar entries/ }));
    expect(patches).toEqual([{ fix_overlapping: false }, { merge_similar: false }]);
    expect(screen.getByRole("checkbox", { name: /Remove repetitive.*Limit repeated identical text/ })).toBeTruthy();
  });

  test("options a damaged file lacks show as off and empty, and a preset fills them all in", () => {
    const patches = showCleanup({ remove_sdh: true });
    expect((screen.getByRole("checkbox", { name: /Credit lines/ }) as HTMLInputElement).checked).toBe(false);
    expect((screen.getByLabelText(/Min gap/) as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Default" }));
    expect(patches.at(-1)).toEqual(DEFAULT_CLEANUP_OPTIONS);
    expect((screen.getByLabelText(/Min gap/) as HTMLInputElement).value).toBe("40");
  });
});

describe("sync options", () => {
  function showSync(options: Partial<SyncOptions>, extra: { disabled?: boolean; showAuditok?: boolean } = {}) {
    const onChange = vi.fn();
    render(<SyncOptionsEditor options={options} onChange={onChange} {...extra} />);
    return onChange;
  }
  const gss = () => screen.getByRole("switch", { name: "Use golden-section search" });

  test.each([
    { name: "skipping framerate correction", options: { noFixFramerate: true, useGss: true }, checked: "false", disabled: true, hint: "Only applies with framerate correction" },
    { name: "correcting the framerate", options: { noFixFramerate: false, useGss: true }, checked: "true", disabled: false, hint: "Slower, more accurate" },
  ])("golden-section search while $name", ({ options, checked, disabled, hint }) => {
    showSync(options);
    expect(gss().getAttribute("aria-checked")).toBe(checked);
    expect((gss() as HTMLButtonElement).disabled).toBe(disabled);
    expect(screen.getByText(hint)).toBeTruthy();
  });

  test("turning skipping on greys golden-section search out at once", () => {
    function Harness() {
      const [options, setOptions] = useState<Partial<SyncOptions>>({ ...defaultSyncOptions, useGss: true });
      return <SyncOptionsEditor options={options} onChange={(patch) => setOptions((previous) => ({ ...previous, ...patch }))} />;
    }
    render(<Harness />);
    fireEvent.click(screen.getByRole("switch", { name: "Skip framerate correction" }));
    expect(gss().getAttribute("aria-checked")).toBe("false");
    expect((gss() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Only applies with framerate correction")).toBeTruthy();
  });

  test.each([
    { name: "skip", control: () => screen.getByRole("switch", { name: "Skip framerate correction" }), expected: { noFixFramerate: true } },
    { name: "golden-section", control: gss, expected: { useGss: true } },
    { name: "auditok", control: () => screen.getByRole("switch", { name: "Use auditok voice detection" }), expected: { useAuditok: true } },
  ])("the $name switch reports its key", ({ control, expected }) => {
    const onChange = showSync({ ...defaultSyncOptions });
    expect(screen.getByText("Keep the timing scale; only shift")).toBeTruthy();
    expect(screen.getByText("For low-quality audio")).toBeTruthy();
    fireEvent.click(control());
    expect(onChange).toHaveBeenCalledWith(expected);
  });

  test("the five offsets, 1 minute the default, and the chosen one reported in seconds", () => {
    const onChange = showSync({ ...defaultSyncOptions });
    const select = screen.getByLabelText("Max offset") as HTMLSelectElement;
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([
      ["30", "30 seconds"],
      ["60", "1 minute — default"],
      ["120", "2 minutes"],
      ["300", "5 minutes"],
      ["600", "10 minutes"],
    ]);
    expect(select.value).toBe("60");
    fireEvent.change(select, { target: { value: "300" } });
    expect(onChange).toHaveBeenCalledWith({ maxOffsetSeconds: 300 });
  });

  test("an offset the list lacks is shown as itself rather than as another", () => {
    showSync({ ...defaultSyncOptions, maxOffsetSeconds: 45 });
    const select = screen.getByLabelText("Max offset") as HTMLSelectElement;
    expect(select.value).toBe("45");
    expect(select.selectedOptions[0].textContent).toBe("45 seconds");
  });

  test("a disabled editor disables every control", () => {
    showSync({ ...defaultSyncOptions }, { disabled: true });
    const controls = [...screen.getAllByRole("switch"), screen.getByLabelText("Max offset")] as (HTMLButtonElement | HTMLSelectElement)[];
    expect(controls).toHaveLength(4);
    expect(controls.every((control) => control.disabled)).toBe(true);
  });

  test("the auditok switch can be left out", () => {
    showSync({ ...defaultSyncOptions }, { showAuditok: false });
    expect(screen.queryByRole("switch", { name: "Use auditok voice detection" })).toBeNull();
  });
});

describe("model picker", () => {
  function info(name: string, installed: boolean, notInstallable: string | null = null): DependencyInfo {
    return { name, installed, supported: true, version: null, path: null, variant: null, update: null, not_installable: notInstallable };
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
