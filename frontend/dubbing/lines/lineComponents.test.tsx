import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { dubProject, line, sample, speaker } from "../dubbingTestKit";
import type { DubbingProject, LineGeneration } from "../project";
import { buildLineRows, speakerSummaries, type LineRow } from "../views";
import type { LibraryView } from "../../voices/voiceLibraryClient";
import { voiceLibraryStore } from "../../voices/voiceLibraryStore";
import { DubbingLineTable } from "./DubbingLineTable";
import type { LineCallbacks } from "./DubbingLineRow";
import { SpeakersPanel } from "./SpeakersPanel";
import type { SpeakerCallbacks } from "./SpeakerCard";
import { PLAYBACK_ERROR, useClipPlayer } from "./useClipPlayer";

const badgeRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock("./LineStateBadge", async (importOriginal) => {
  const original = await importOriginal<typeof import("./LineStateBadge")>();
  return {
    LineStateBadge: (props: Parameters<typeof original.LineStateBadge>[0]) => {
      badgeRenders.count += 1;
      return original.LineStateBadge(props);
    },
  };
});

const VIEWPORT = 800;
const ESTIMATE = 96;

const lineCallbacks = (): LineCallbacks => ({
  onSelect: vi.fn(),
  onTranslation: vi.fn(),
  onAlternative: vi.fn(),
  onSpeaker: vi.fn(),
  onPlayOriginal: vi.fn(),
  onPlayDub: vi.fn(),
  onRegenerate: vi.fn(),
  onApprove: vi.fn(),
  onExclude: vi.fn(),
  onUseAsSample: vi.fn(),
});

const takeOf = (durationSec: number, stretch?: number): LineGeneration => ({
  fingerprint: "f",
  audioPath: "/p/a.wav",
  durationSec,
  sha256: "x",
  engine: "chatterbox",
  engineVersion: "1",
  createdAt: 1,
  ...(stretch !== undefined ? { stretch } : {}),
});

function bigProject(count: number): DubbingProject {
  return dubProject({
    speakers: [speaker("s1", { referenceId: "r1" })],
    references: [sample("r1", "s1", "auto")],
    segments: Array.from({ length: count }, (_, i) => line(`l${i}`, i * 4, i * 4 + 3, { translatedText: `Zeile ${i}`, speakerId: "s1" })),
  });
}

const OPTIONS = [{ value: "s1", label: "Speaker 1" }];

function table(rows: readonly LineRow[], callbacks: LineCallbacks, fields: { playingKey?: string | null; canSample?: boolean } = {}) {
  return (
    <DubbingLineTable
      rows={rows}
      selected={new Set()}
      playingKey={fields.playingKey ?? null}
      speakerOptions={OPTIONS}
      canPlayOriginal
      canSample={fields.canSample ?? true}
      callbacks={callbacks}
    />
  );
}

const mountedRows = () => document.querySelectorAll("[data-line-id]").length;

function scrollTo(top: number) {
  const scroller = screen.getByRole("table", { name: "Lines" });
  scroller.scrollTop = top;
  fireEvent.scroll(scroller);
}

describe("the line table", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEWPORT);
  });

  test("of 5,000 rows only those in view and six on each side are mounted", () => {
    const rows = buildLineRows(bigProject(5000), new Map());
    render(table(rows, lineCallbacks()));
    const inView = Math.ceil(VIEWPORT / ESTIMATE) + 1;
    expect(mountedRows()).toBeLessThanOrEqual(inView + 12);
    expect(mountedRows()).toBeGreaterThan(0);
    act(() => scrollTo(ESTIMATE * 2500));
    expect(mountedRows()).toBeLessThanOrEqual(inView + 12);
    expect(document.querySelector('[data-line-id="l2500"]')).not.toBeNull();
    expect(document.querySelector('[data-line-id="l0"]')).toBeNull();
  });

  test("a row scrolled out of view commits its unsaved translation", () => {
    const callbacks = lineCallbacks();
    render(table(buildLineRows(bigProject(500), new Map()), callbacks));
    const first = document.querySelector('[data-line-id="l0"]') as HTMLElement;
    fireEvent.change(within(first).getByRole("textbox", { name: "Translation" }), { target: { value: "Neue Zeile" } });
    expect(callbacks.onTranslation).not.toHaveBeenCalled();
    act(() => scrollTo(ESTIMATE * 300));
    expect(callbacks.onTranslation).toHaveBeenCalledWith("l0", "Neue Zeile");
  });

  test("editing one line draws that row again and no other", () => {
    const project = bigProject(20);
    const callbacks = lineCallbacks();
    const view = render(table(buildLineRows(project, new Map()), callbacks));
    badgeRenders.count = 0;
    const edited = { ...project, segments: project.segments.map((l) => (l.id === "l3" ? { ...l, translatedText: "Anders" } : l)) };
    view.rerender(table(buildLineRows(edited, new Map()), callbacks));
    expect(badgeRenders.count).toBe(1);
  });

  test.each<[string, Partial<DubbingProject["segments"][number]>, (row: HTMLElement) => void]>([
    [
      "a line without a speaker",
      { speakerId: null },
      (row) => {
        expect((within(row).getByRole("combobox", { name: "Speaker" }) as HTMLSelectElement).selectedOptions[0].textContent).toBe("No speaker");
        const regenerate = within(row).getByRole("button", { name: "Regenerate this line" }) as HTMLButtonElement;
        expect(regenerate.disabled).toBe(true);
        const sampleButton = within(row).getByRole("button", { name: "Use as voice sample" }) as HTMLButtonElement;
        expect(sampleButton.disabled).toBe(true);
        expect(sampleButton.getAttribute("title")).toBe("Needs a speaker and the separated dialogue");
      },
    ],
    [
      "a line left out of the dub",
      { excluded: true, translationAlternatives: ["Kurz"] },
      (row) => {
        expect(row.className).toContain("opacity-60");
        expect(within(row).getByText("Left out").getAttribute("title")).toBe("Left out of the dub");
        expect((within(row).getByRole("combobox", { name: "Speaker" }) as HTMLSelectElement).disabled).toBe(true);
        expect((within(row).getByRole("textbox", { name: "Translation" }) as HTMLTextAreaElement).disabled).toBe(true);
        expect(within(row).queryByText("Kurz")).toBeNull();
        expect(within(row).getByRole("button", { name: "Include in the dub again" })).toBeTruthy();
      },
    ],
    [
      "a take sped up to fit",
      { generation: takeOf(3.2, 1.08) },
      (row) => {
        expect(row.textContent).toContain("Spoken 3.2 s (x1.08)");
      },
    ],
    [
      "a take at its own tempo",
      { generation: takeOf(2.5, 1) },
      (row) => {
        expect(row.textContent).toContain("Spoken 2.5 s");
        expect(row.textContent).not.toContain("(x");
      },
    ],
  ])("%s", (_, fields, check) => {
    const project = bigProject(1);
    const subject = { ...project, segments: [{ ...project.segments[0], ...fields }] };
    render(table(buildLineRows(subject, new Map()), lineCallbacks()));
    check(document.querySelector('[data-line-id="l0"]') as HTMLElement);
  });

  test("the play buttons swap their icons when the dub follows the original", () => {
    const project = bigProject(1);
    const spoken = { ...project, segments: [{ ...project.segments[0], generation: takeOf(2) }] };
    const rows = buildLineRows(spoken, new Map());
    const callbacks = lineCallbacks();
    const icons = () => ["Play original line", "Play the dub"].map((name) => screen.getByRole("button", { name }).querySelector("[data-icon]")?.getAttribute("data-icon"));
    const view = render(table(rows, callbacks, { playingKey: "orig:l0" }));
    expect(icons()).toEqual(["stop", "volume_up"]);
    view.rerender(table(rows, callbacks, { playingKey: "dub:l0" }));
    expect(icons()).toEqual(["hearing", "stop"]);
  });
});

class FakeAudio extends EventTarget {
  static refuse = false;
  static last: FakeAudio | null = null;
  static readyAtStart = 0;
  src = "";
  currentTime = 0;
  playbackRate = 1;
  readyState = FakeAudio.readyAtStart;
  paused = true;
  constructor() {
    super();
    FakeAudio.last = this;
  }
  play(): Promise<void> {
    if (FakeAudio.refuse) return Promise.reject(new DOMException("no", "NotSupportedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
}

describe("the clip player", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = new MockBridge().install();
    FakeAudio.refuse = false;
    FakeAudio.readyAtStart = 0;
    vi.stubGlobal("Audio", FakeAudio);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    bridge.uninstall();
  });

  test("plays a key once the media is known, and a media error leaves nothing playing", async () => {
    const { result } = renderHook(() => useClipPlayer());
    act(() => result.current.play("dub:l1", "/p/a.wav"));
    const element = FakeAudio.last!;
    expect(result.current.playing).toBeNull();
    await act(async () => {
      element.dispatchEvent(new Event("loadedmetadata"));
    });
    expect(result.current).toMatchObject({ playing: "dub:l1", error: null });
    await act(async () => {
      element.dispatchEvent(new Event("error"));
    });
    expect(result.current).toMatchObject({ playing: null, error: PLAYBACK_ERROR });
  });

  test("a refused start is the same error", async () => {
    FakeAudio.refuse = true;
    FakeAudio.readyAtStart = 4;
    const { result } = renderHook(() => useClipPlayer());
    await act(async () => result.current.play("ref:s1", "/p/missing.wav"));
    expect(result.current).toMatchObject({ playing: null, error: PLAYBACK_ERROR });
  });
});

const speakerCallbacks = (): SpeakerCallbacks => ({
  onRename: vi.fn(),
  onMerge: vi.fn(),
  onPlayReference: vi.fn(),
  onStop: vi.fn(),
  onSaveToLibrary: vi.fn(),
  onChooseLibraryVoice: vi.fn(),
  onTakeNewerSample: vi.fn(),
  onSplitSelected: vi.fn(),
  onDetectAgain: vi.fn(),
  onNamesFromSubtitles: vi.fn(),
  onFilter: vi.fn(),
});

describe("the speakers panel", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = new MockBridge().install();
  });
  afterEach(() => bridge.uninstall());

  const panel = (project: DubbingProject, callbacks = speakerCallbacks()) => {
    render(<SpeakersPanel speakers={speakerSummaries(project)} playingKey={null} selectedCount={0} filterSpeakerId={null} busy={false} callbacks={callbacks} />);
    return callbacks;
  };

  test("one speaker has no merge select; two have", () => {
    panel(dubProject({ speakers: [speaker("speaker_001")] }));
    expect(screen.queryByRole("combobox", { name: /^Merge / })).toBeNull();
  });

  test("clearing a name calls rename with the empty text; leaving an unnamed speaker's empty field calls nothing", () => {
    const callbacks = panel(dubProject({ speakers: [speaker("speaker_001", { characterName: "Anna" }), speaker("speaker_002")] }));
    const [anna, other] = screen.getAllByRole("textbox", { name: "Character name" });
    fireEvent.change(anna, { target: { value: "" } });
    fireEvent.blur(anna);
    fireEvent.blur(other);
    expect(callbacks.onRename).toHaveBeenCalledTimes(1);
    expect(callbacks.onRename).toHaveBeenCalledWith("speaker_001", "");
    expect(screen.getByRole("combobox", { name: "Merge Anna into another speaker" })).toBeTruthy();
  });

  test("a sample from the voice library whose voice has a newer sample says so", async () => {
    const library: LibraryView = {
      folder: "/lib",
      voices: [{ id: "v1", name: "Narrator", notes: "", origin: "own", speakingSample: "new", samples: [{ hash: "old", durationSec: 4, label: "", addedAt: 1, path: "/lib/old.wav" }, { hash: "new", durationSec: 5, label: "", addedAt: 2, path: "/lib/new.wav" }], createdAt: 1, updatedAt: 2 }],
      casts: [],
      changedAt: 2,
      lastBackupAt: null,
    };
    bridge.answer("voice_library_list", library);
    await act(async () => voiceLibraryStore.refresh());
    const callbacks = panel(
      dubProject({
        speakers: [speaker("s1", { referenceId: "r1" })],
        references: [sample("r1", "s1", "user", [0, 4], { library: { voiceId: "v1", sampleHash: "old", name: "Narrator" } })],
      }),
    );
    expect(screen.getByText("The voice library has a newer sample of Narrator.")).toBeTruthy();
    expect(screen.getByText("Narrator, from the voice library, 4.0 s")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Use the newer sample" }));
    expect(callbacks.onTakeNewerSample).toHaveBeenCalledWith("s1");
    expect(screen.queryByRole("button", { name: "Save to library" })).toBeNull();
  });
});
