import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { SyncOptionsEditor } from "./SyncOptionsEditor";
import { defaultSyncOptions, type SyncOptions } from "./syncOptions";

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
