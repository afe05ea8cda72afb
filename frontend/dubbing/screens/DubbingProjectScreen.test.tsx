import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { dependencyStore } from "../../dependencies/store";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { dubProject, line, sample, speaker, take } from "../dubbingTestKit";
import type { DubbingProject } from "../project";
import { loadDubbingProject, saveDubbingProject } from "../projectStore";
import { dubbingJobs } from "../run/dubbingJobs";
import { FakeDubbingHost, gate } from "../run/fakeDubbingHost";
import type { DubbingRun } from "../run/runState";
import { DEFAULT_MIX_SETTINGS } from "../runOptions";
import { voiceLibraryStore } from "../../voices/voiceLibraryStore";
import { DubbingProjectScreen } from "./DubbingProjectScreen";

let bridge: MockBridge;
let host: FakeDubbingHost;

const runtime = (installed: boolean) => ({
  "dubbing-runtime": { name: "dubbing-runtime", installed, supported: true, version: installed ? "2026.10.30" : null, path: null, variant: null, update: null },
});

async function reportRuntime(installed: boolean) {
  bridge.answer("check_all_dependencies_detailed", runtime(installed)).answer("check_all_dependencies_fast", runtime(installed));
  await act(async () => dependencyStore.refresh());
}

beforeEach(async () => {
  bridge = new MockBridge().install();
  bridge.answer("list_installed_models", []).answer("voice_library_list", { voices: [], casts: [], lastBackupAt: null });
  window.localStorage.clear();
  host = new FakeDubbingHost();
  await reportRuntime(true);
});
afterEach(async () => {
  for (const [id] of dubbingJobs.getSnapshot()) {
    dubbingJobs.stop(id);
    await waitFor(() => expect(dubbingJobs.isRunning(id)).toBe(false));
    dubbingJobs.dismiss(id);
  }
  vi.restoreAllMocks();
  bridge.uninstall();
});

const ID = "dub-screen";
const TTS = { engine: "chatterbox", engineVersion: "1", settings: {} };

/** A project with its media prepared, one speaker and its sample, and these lines. */
function project(fields: Partial<DubbingProject> = {}): DubbingProject {
  return dubProject({
    id: ID,
    mediaPath: "/videos/Holiday.mkv",
    media: { durationSec: 60, channelLayout: "stereo" },
    speakers: [speaker("s1", { referenceId: "r1", characterName: "Anna" }), speaker("s2", { referenceId: "r2", characterName: "Ben" })],
    references: [sample("r1", "s1", "auto"), sample("r2", "s2", "auto")],
    ...fields,
  });
}

async function seed(value: DubbingProject) {
  await saveDubbingProject(value);
  host.projects.set(value.id, value);
}

function show(id = ID) {
  return render(
    <MemoryRouter initialEntries={[`/dubbing/${id}`]}>
      <Routes>
        <Route path="/dubbing" element={<p>home screen</p>} />
        <Route path="/dubbing/:projectId" element={<DubbingProjectScreen host={host} runHost={() => host} />} />
      </Routes>
    </MemoryRouter>,
  );
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const rowOf = (id: string) => document.querySelector(`[data-line-id="${id}"]`) as HTMLElement;
const shownIds = () => [...document.querySelectorAll("[data-line-id]")].map((row) => row.getAttribute("data-line-id"));
const footer = () => screen.getByRole("contentinfo");
const opened = () => screen.findByText("2 lines", { selector: "footer *" });

/** A run over the fake host, settled before the test goes on. */
async function endedRun(make: () => void): Promise<DubbingRun> {
  let completion: Promise<DubbingRun> = Promise.resolve(null as unknown as DubbingRun);
  await act(async () => {
    completion = dubbingJobs.start(ID, host, { tts: TTS, mix: DEFAULT_MIX_SETTINGS });
    make();
    await completion;
  });
  return completion;
}

describe("opening a project", () => {
  test("a deleted project cannot be opened and offers the way back", async () => {
    show("dub-gone");
    expect(await screen.findByText("This project cannot be opened")).toBeTruthy();
    expect(screen.getByText("This dubbing project no longer exists.")).toBeTruthy();
    fireEvent.click(button("All dubbing projects"));
    expect(await screen.findByText("home screen")).toBeTruthy();
  });

  test("without the runtime nothing can be dubbed, no line has a state and the footer has no counts", async () => {
    await reportRuntime(false);
    await seed(project({ segments: [line("a", 0, 2, { speakerId: "s1", translatedText: "Hallo" }), line("b", 2, 4, { speakerId: "s2", generation: take() })] }));
    show();
    await opened();
    expect(button("Dub").disabled).toBe(true);
    expect(button("Dub").title).toBe("Install the dubbing runtime first");
    expect(within(rowOf("a")).getByText("Not started")).toBeTruthy();
    expect(within(rowOf("b")).getByText("Not started")).toBeTruthy();
    expect(within(footer()).queryByTestId("footer-status")).toBeNull();
  });

  test("with the runtime the footer counts the line states", async () => {
    host.touch("/p/references/s1/r1.wav");
    await seed(project({ segments: [line("a", 0, 2, { speakerId: "s1", translatedText: "Hallo" }), line("b", 2, 4, { speakerId: "s1" })] }));
    show();
    await opened();
    await waitFor(() => expect(within(footer()).getByTestId("footer-status").textContent).toBe("1 ready · 1 not started"));
    expect(button("Dub").disabled).toBe(false);
  });

  test("a speaker's name comes from its library sample on opening", async () => {
    await seed(
      project({
        speakers: [speaker("s1", { referenceId: "r1" })],
        references: [sample("r1", "s1", "user", [0, 4], { library: { voiceId: "v1", sampleHash: "h1", name: "Narrator" } })],
        segments: [line("a", 0, 2, { speakerId: "s1" }), line("b", 2, 4)],
      }),
    );
    show();
    await opened();
    await waitFor(async () => expect((await loadDubbingProject(ID))?.speakers[0].characterName).toBe("Narrator"));
    await waitFor(() => expect((screen.getByLabelText("Character name") as HTMLInputElement).value).toBe("Narrator"));
  });
});

describe("the main button after a run", () => {
  const lines = [line("a", 0, 2, { speakerId: "s1", translatedText: "Hallo" }), line("b", 2, 4, { speakerId: "s1", translatedText: "Tschüss" })];

  test.each<[string, () => void, string]>([
    [
      "a failed run",
      () =>
        host.override("prepareMedia", async () => {
          throw new Error("The video could not be read.");
        }),
      "Resume dubbing",
    ],
    ["a stopped run", () => dubbingJobs.stop(ID), "Resume dubbing"],
    ["a finished run", () => undefined, "Dub"],
  ])("%s", async (_name, make, label) => {
    await seed(project({ media: undefined, segments: lines }));
    show();
    await opened();
    const run = await endedRun(make);
    expect(button(label)).toBeTruthy();
    if (run.status === "failed") {
      expect(screen.getByText("The dub stopped")).toBeTruthy();
      expect(screen.getByText(/The video could not be read\. Everything finished so far is saved/)).toBeTruthy();
      fireEvent.click(within(screen.getByRole("region", { name: "Dubbing run" })).getByRole("button", { name: /dismiss/i }));
      expect(button("Dub")).toBeTruthy();
    }
  });
});

describe("line edits and runs", () => {
  const approved = () => line("a", 0, 2, { speakerId: "s1", translatedText: "Hallo", generation: take(), approved: true });

  test("regenerating an approved line clears it and starts a run for that line alone", async () => {
    await seed(project({ segments: [approved(), line("b", 2, 4, { speakerId: "s1" })] }));
    const start = vi.spyOn(dubbingJobs, "start");
    const loading = gate<DubbingProject | null>();
    host.override("loadProject", () => loading.promise);
    show();
    await opened();
    fireEvent.click(within(rowOf("a")).getByRole("button", { name: "Regenerate this line" }));
    await waitFor(() => expect(start).toHaveBeenCalled());
    expect(start.mock.calls[0][2]).toMatchObject({ onlySegments: ["a"] });
    const saved = (await loadDubbingProject(ID))!.segments[0];
    expect(saved).toMatchObject({ generation: null, approved: false });
    await act(async () => {
      dubbingJobs.stop(ID);
      loading.open(null);
    });
  });

  test("during a run regenerating only clears the line and a translation goes to the run, not to a save", async () => {
    await seed(project({ segments: [approved(), line("b", 2, 4, { speakerId: "s1", translatedText: "Alt" })] }));
    const loading = gate<DubbingProject | null>();
    host.override("loadProject", () => loading.promise);
    show();
    await opened();
    act(() => void dubbingJobs.start(ID, host, { tts: TTS, mix: DEFAULT_MIX_SETTINGS }));
    expect(button("Stop")).toBeTruthy();
    const start = vi.spyOn(dubbingJobs, "start");
    const applyEdit = vi.spyOn(dubbingJobs, "applyEdit");
    fireEvent.click(within(rowOf("a")).getByRole("button", { name: "Regenerate this line" }));
    const editor = within(rowOf("b")).getByLabelText("Translation");
    fireEvent.change(editor, { target: { value: "Neu" } });
    fireEvent.blur(editor);
    await waitFor(() => expect(applyEdit).toHaveBeenCalledTimes(2));
    expect(start).not.toHaveBeenCalled();
    // The run took the edits into its copy; the file on disk is the run's to write.
    expect((await loadDubbingProject(ID))!.segments.map((l) => [l.translatedText, l.approved])).toEqual([
      ["Hallo", true],
      ["Alt", false],
    ]);
    host.override("loadProject", async (id) => host.projects.get(id) ?? null);
    await act(async () => {
      loading.open(host.projects.get(ID)!);
      dubbingJobs.stop(ID);
    });
    await waitFor(() => expect(dubbingJobs.isRunning(ID)).toBe(false));
    const published = dubbingJobs.getRun(ID)!.project!;
    expect(published.segments.map((l) => [l.translatedText, l.approved, l.generation])).toEqual([
      ["Hallo", false, null],
      ["Neu", false, null],
    ]);
  });
});

describe("filters", () => {
  test("Export's “Show these lines” leaves the lines without audio, with the search and speaker kept", async () => {
    await seed(
      project({
        segments: [
          line("a", 0, 2, { speakerId: "s1", translatedText: "Hallo", sourceText: "Hello", generation: take() }),
          line("b", 2, 4, { speakerId: "s1", sourceText: "Hello again" }),
          line("c", 4, 6, { speakerId: "s1", sourceText: "Hello world" }),
          line("d", 6, 8, { speakerId: "s2", sourceText: "Bye", generation: take() }),
        ],
      }),
    );
    show();
    await screen.findByText("4 lines", { selector: "footer *" });
    fireEvent.click(button("Show only Anna's lines"));
    fireEvent.change(screen.getByPlaceholderText("Search the lines"), { target: { value: "Hello" } });
    expect(shownIds()).toEqual(["a", "b", "c"]);
    expect(button("Export").title).toBe("2 lines have no dubbed audio yet");
    fireEvent.click(button("Export"));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("2 lines have no dubbed audio yet");
    fireEvent.click(within(dialog).getByRole("button", { name: "Show these lines" }));
    await waitFor(() => expect(shownIds()).toEqual(["b", "c"]));
    expect((screen.getByPlaceholderText("Search the lines") as HTMLInputElement).value).toBe("Hello");
    expect(button("Show all lines")).toBeTruthy();
    expect(screen.getByTestId("line-count").textContent).toBe("2 of 4 lines");
  });

  test("filtering by a speaker and then merging that speaker away shows that no line matches", async () => {
    await seed(project({ segments: [line("a", 0, 2, { speakerId: "s1" }), line("b", 2, 4, { speakerId: "s2" })] }));
    show();
    await opened();
    fireEvent.click(button("Show only Ben's lines"));
    expect(shownIds()).toEqual(["b"]);
    fireEvent.change(screen.getByLabelText("Merge Ben into another speaker"), { target: { value: "s1" } });
    expect(await screen.findByText("No lines match.")).toBeTruthy();
    expect(shownIds()).toEqual([]);
  });

  test("the sound-description notice, dismissed, comes back on the next visit", async () => {
    await seed(project({ segments: [line("a", 0, 2, { sourceText: "[sighs] Fine." }), line("b", 2, 4, { sourceText: "♪ la la ♪" })] }));
    const first = show();
    await opened();
    const notice = screen.getByText("Sound descriptions would be read aloud").closest("[role=status]") as HTMLElement;
    expect(notice.textContent).toContain("2 lines have bracketed sounds or names, like “[sighs]” or “[GOKU]”, that the dub speaks as words.");
    fireEvent.click(within(notice).getByRole("button", { name: /dismiss/i }));
    expect(screen.queryByText("Sound descriptions would be read aloud")).toBeNull();
    first.unmount();
    show();
    await opened();
    expect(screen.getByText("Sound descriptions would be read aloud")).toBeTruthy();
  });
});

describe("voices", () => {
  test("a library voice without samples is refused inside the chooser", async () => {
    bridge.answer("voice_library_list", {
      voices: [{ id: "v1", name: "Narrator", notes: "", origin: "own", speakingSample: "", samples: [], createdAt: 1, updatedAt: 1 }],
      casts: [],
      lastBackupAt: null,
    });
    await act(() => voiceLibraryStore.refresh());
    await seed(project({ segments: [line("a", 0, 2, { speakerId: "s1" }), line("b", 2, 4)] }));
    show();
    await opened();
    fireEvent.click(screen.getAllByRole("button", { name: "Library voice" })[0]);
    const dialog = await screen.findByRole("dialog", { name: "A voice for Anna" });
    fireEvent.click(await within(dialog).findByText("Narrator"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Use this voice" }));
    expect(await within(dialog).findByText("Narrator has no voice sample in the library.")).toBeTruthy();
    expect(bridge.callsOf("voice_library_copy_sample")).toEqual([]);
  });
});
