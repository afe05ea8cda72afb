import { describe, expect, test } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { CLEANUP_PRESETS, CLEANUP_RULE_GROUPS, DEFAULT_CLEANUP_OPTIONS, type CleanupOptions } from "./cleanupService";
import { CleanupOptionsEditor } from "./CleanupOptionsEditor";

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
