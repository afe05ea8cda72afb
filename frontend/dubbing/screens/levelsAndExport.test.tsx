import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { DEFAULT_MIX_SETTINGS, MIX_SETTINGS_KEY, type DubbingMixSettings } from "../runOptions";
import { ExportDubDialog } from "./ExportDubDialog";
import { MixLevelsPopover, useMixLevels } from "./MixLevelsPopover";

function Levels({ seen }: { seen: (value: DubbingMixSettings) => void }) {
  const [value, change] = useMixLevels();
  return (
    <MixLevelsPopover
      value={value}
      onChange={(next) => {
        seen(next);
        change(next);
      }}
    />
  );
}

const stored = () => JSON.parse(window.localStorage.getItem(MIX_SETTINGS_KEY) ?? "null") as DubbingMixSettings | null;

describe("the Levels popover", () => {
  beforeEach(() => window.localStorage.clear());

  function open() {
    const seen = vi.fn();
    render(<Levels seen={seen} />);
    fireEvent.click(screen.getByRole("button", { name: "Levels" }));
    return seen;
  }

  test.each<[string, string, Partial<DubbingMixSettings> | null]>([
    ["Dub (dB)", "3.26", { dubDb: 3.3 }],
    ["Original dialogue left in (dB)", "-70", { dialogueDb: -60 }],
    ["Original dialogue left in (dB)", "5", { dialogueDb: 0 }],
    ["Dub (dB)", "", null],
    ["Dub (dB)", "-", null],
  ])("%s typed %j stores %j", (label, typed, change) => {
    const seen = open();
    fireEvent.change(screen.getByLabelText(label), { target: { value: typed } });
    if (change === null) {
      expect(seen).not.toHaveBeenCalled();
      expect(stored()).toBeNull();
    } else {
      expect(seen).toHaveBeenCalledWith({ ...DEFAULT_MIX_SETTINGS, ...change });
      expect(stored()).toEqual({ ...DEFAULT_MIX_SETTINGS, ...change });
    }
  });

  test("Reset levels stores the defaults at once", () => {
    window.localStorage.setItem(MIX_SETTINGS_KEY, JSON.stringify({ ...DEFAULT_MIX_SETTINGS, keepOriginal: false, duckDb: 30, dubDb: -4 }));
    open();
    expect((screen.getByLabelText("Dub (dB)") as HTMLInputElement).value).toBe("-4");
    fireEvent.click(screen.getByRole("button", { name: "Reset levels" }));
    expect(stored()).toEqual({ keepOriginal: true, duckDb: 12, dubDb: 0, backgroundDb: 0, dialogueDb: -60 });
    expect((screen.getByLabelText("Dub (dB)") as HTMLInputElement).value).toBe("0");
  });
});

describe("the export dialog", () => {
  const show = (missing: number) => {
    const onExport = vi.fn();
    const onShowMissing = vi.fn();
    render(<ExportDubDialog open onClose={() => undefined} onExport={onExport} language="German" missing={missing} onShowMissing={onShowMissing} />);
    return { onExport, onShowMissing };
  };
  const exportButton = () => screen.getByRole("button", { name: "Export" }) as HTMLButtonElement;

  test("lines without audio are named and keep Export off; the way on is to show them", () => {
    const { onShowMissing } = show(2);
    expect(screen.getByText("2 lines have no dubbed audio yet. Choose Dub to speak them, or leave them out of the dub, then export.")).toBeTruthy();
    expect(exportButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Show these lines" }));
    expect(onShowMissing).toHaveBeenCalledOnce();
  });

  test("the replace warning comes and goes, and Export hands over the choices", () => {
    const { onExport } = show(0);
    const warning = "The original file is swapped for the dubbed one once it has been checked. Keep a copy if you need the original.";
    expect(screen.getByText("Adds the German dub as an audio track. The picture is copied, not re-encoded.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Save as"), { target: { value: "replace" } });
    expect(screen.getByText(warning)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Save as"), { target: { value: "new-file" } });
    expect(screen.queryByText(warning)).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Keep the original audio" }));
    fireEvent.click(exportButton());
    expect(onExport).toHaveBeenCalledWith({ output: "new-file", keepOriginalAudio: false, makeDefault: true });
  });
});
