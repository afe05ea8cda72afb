import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createRoot } from "react-dom/client";
import { MemoryRouter, Route, Routes } from "react-router";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import type { ClipPlayer } from "../dubbing/lines/useClipPlayer";
import { ChooseVoiceDialog } from "./ChooseVoiceDialog";
import { SaveVoiceDialog } from "./SaveVoiceDialog";
import type { AddedSample, LibraryView, LibraryVoice } from "./voiceLibraryClient";
import { VoiceLibraryStore } from "./voiceLibraryStore";
import { testCast, testLibrary, testVoice } from "./voiceTestLibrary";

let host: MockBridge;
let store: VoiceLibraryStore;

beforeEach(() => {
  host = new MockBridge().install();
  store = new VoiceLibraryStore();
});
afterEach(() => host.uninstall());

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement | HTMLSelectElement;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const optionTexts = (label: string) => [...(field(label) as HTMLSelectElement).options].map((option) => option.text);

async function press(name: string) {
  fireEvent.click(button(name));
  await act(async () => settle());
}

/** Answers the listing with `library` and waits until the store holds it. */
async function loaded(library: LibraryView) {
  host.answer("voice_library_list", library);
  await act(() => store.refresh());
}

const added = (voice: LibraryVoice): AddedSample => ({ voice: { ...voice, samples: [] }, hash: "b".repeat(64), speaking: true });

describe("SaveVoiceDialog", () => {
  const anna = testVoice("Anna");
  const film = testCast("c-film", "Film", [anna.id]);

  function show(props: { samplePath?: string | null; voiceId?: string; onSaved?: (answer: AddedSample) => void; onClose?: () => void } = {}) {
    return render(
      <SaveVoiceDialog
        open
        onClose={props.onClose ?? (() => {})}
        samplePath={props.samplePath === undefined ? "/rec/take.wav" : props.samplePath}
        defaultName="take"
        defaultOrigin="own"
        label="take.wav"
        voiceId={props.voiceId}
        onSaved={props.onSaved}
        store={store}
      />,
    );
  }

  test("with an empty library there is no Save as, and a new voice is saved under its typed name", async () => {
    await loaded(testLibrary([]));
    const onSaved = vi.fn();
    const onClose = vi.fn();
    host.answer("voice_library_add_sample", added(anna));
    show({ onSaved, onClose });
    expect(screen.queryByLabelText("Save as")).toBeNull();
    expect(field("Name").value).toBe("take");
    type("Name", "Anna ");
    fireEvent.change(field("Whose voice is it?"), { target: { value: "consented" } });
    await press("Save voice");
    expect(host.callsOf("voice_library_add_sample")).toEqual([
      { source_path: "/rec/take.wav", request: { name: "Anna ", origin: "consented", label: "take.wav", castIds: [] } },
    ]);
    expect(onSaved).toHaveBeenCalledWith(added(anna));
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("opened with a voice it preselects that voice and asks whether the sample speaks, not for a name", async () => {
    await loaded(testLibrary([testVoice("Bob"), anna], [film]));
    host.answer("voice_library_add_sample", added(anna));
    show({ voiceId: anna.id });
    expect(optionTexts("Save as")).toEqual(["A new voice", "Another sample of Bob", "Another sample of Anna"]);
    expect(field("Save as").value).toBe(anna.id);
    expect(screen.queryByLabelText("Name")).toBeNull();
    expect(screen.queryByLabelText("Whose voice is it?")).toBeNull();
    const speaking = screen.getByRole("checkbox", { name: /^Speak dubbed lines from this sample/ }) as HTMLInputElement;
    expect(speaking.checked).toBe(true);
    fireEvent.click(speaking);
    fireEvent.change(field("Add to a cast"), { target: { value: film.id } });
    await press("Save voice");
    expect(host.callsOf("voice_library_add_sample")).toEqual([
      { source_path: "/rec/take.wav", request: { voiceId: anna.id, label: "take.wav", castIds: [film.id], makeSpeaking: false } },
    ]);
  });

  test("a name typed the moment the dialog appears, before the screen settles, is kept", async () => {
    // The screen opens the dialog after the file dialog answers, outside any user event; on a busy
    // machine the user's first keystroke can land before React has finished that opening.
    await loaded(testLibrary([]));
    const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    try {
      const typed = new Promise<void>((resolve) => {
        // Mutation records arrive right after the dialog is put on the page, ahead of React's
        // follow-up work for that render.
        const observer = new MutationObserver(() => {
          const name = screen.queryByLabelText("Name");
          if (!name) return;
          observer.disconnect();
          fireEvent.change(name, { target: { value: "Anna" } });
          resolve();
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      const dialog = (
        <SaveVoiceDialog open onClose={() => {}} samplePath="/rec/take.wav" defaultName="take" defaultOrigin="own" label="take.wav" store={store} />
      );
      root.render(dialog);
      await typed;
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
      // Everything React still has to do for this dialog is done inside act.
      await act(async () => root.render(dialog));
      expect(field("Name").value).toBe("Anna");
    } finally {
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
      act(() => root.unmount());
      container.remove();
    }
  });

  test.each([
    ["a blank name", { name: "" }, true],
    ["a name of spaces", { name: "   " }, true],
    ["a new cast without a name", { name: "Anna", cast: "__new", castName: "  " }, true],
    ["no sample path", { name: "Anna", samplePath: null }, true],
    ["a name and a named new cast", { name: "Anna", cast: "__new", castName: "Pilot" }, false],
  ])("%s: Save voice disabled is %s", async (_case, input: { name: string; cast?: string; castName?: string; samplePath?: null }, disabled) => {
    await loaded(testLibrary([]));
    show({ samplePath: input.samplePath });
    type("Name", input.name);
    if (input.cast) fireEvent.change(field("Add to a cast"), { target: { value: input.cast } });
    if (input.castName !== undefined) type("Cast name", input.castName);
    expect(button("Save voice").disabled).toBe(disabled);
  });

  test("a new cast is made in the same change as the addition; when the addition fails the error stays and the empty cast is listed", async () => {
    await loaded(testLibrary([anna]));
    host.answer("voice_library_save_cast", { id: "c-new", name: "Pilot", voiceIds: [] });
    host.fail("voice_library_add_sample", "This file is not a WAV file.");
    host.answer("voice_library_list", testLibrary([anna], [testCast("c-new", "Pilot", [])]));
    const onClose = vi.fn();
    show({ onClose });
    type("Name", "Bea");
    fireEvent.change(field("Add to a cast"), { target: { value: "__new" } });
    expect((field("Cast name") as HTMLInputElement).placeholder).toBe("e.g. Top Gun");
    type("Cast name", "Pilot");
    await press("Save voice");
    expect(host.calls.map((call) => call.cmd).slice(-3)).toEqual(["voice_library_save_cast", "voice_library_add_sample", "voice_library_list"]);
    expect(host.callsOf("voice_library_save_cast")).toEqual([{ cast_id: null, name: "Pilot", voice_ids: [] }]);
    expect((host.callsOf("voice_library_add_sample")[0].request as { castIds: string[] }).castIds).toEqual(["c-new"]);
    expect(within(screen.getByRole("alert")).getByText("This file is not a WAV file.")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect(field("Name").value).toBe("Bea");
    await waitFor(() => expect(optionTexts("Add to a cast")).toEqual(["No cast", "Pilot", "New cast…"]));
  });
});

/** A player whose calls are recorded; `playing` is the key it plays. */
function fakePlayer(playing: string | null = null, error: string | null = null): ClipPlayer & { play: ReturnType<typeof vi.fn>; stop: ReturnType<typeof vi.fn> } {
  return { playing, error, play: vi.fn(), stop: vi.fn() };
}

describe("ChooseVoiceDialog", () => {
  const narrator = testVoice("narrator");
  const narrator2 = testVoice("Narrator 2");
  const anna = testVoice("Anna", {
    speakingSample: "c".repeat(64),
    samples: [
      { hash: "a".repeat(64), durationSec: 3, label: "", addedAt: 1, path: "/lib/a.wav" },
      { hash: "c".repeat(64), durationSec: 5.25, label: "", addedAt: 2, path: "/lib/c.wav" },
    ],
  });
  const film = testCast("c-film", "Film", [anna.id]);

  function show(props: { speakerName?: string; spokenLines?: number; player?: ClipPlayer; onChoose?: (voice: LibraryVoice) => Promise<void>; onClose?: () => void; open?: boolean } = {}) {
    const dialog = (open: boolean) => (
      <ChooseVoiceDialog
        open={open}
        onClose={props.onClose ?? (() => {})}
        speakerName={props.speakerName ?? "Narrator"}
        spokenLines={props.spokenLines ?? 0}
        player={props.player ?? fakePlayer()}
        onChoose={props.onChoose ?? (async () => {})}
        store={store}
      />
    );
    const element = (open: boolean) => (
      <MemoryRouter initialEntries={["/dubbing/p1"]}>
        <Routes>
          <Route path="/dubbing/voices" element={<p>the voice library screen</p>} />
          <Route path="*" element={dialog(open)} />
        </Routes>
      </MemoryRouter>
    );
    const view = render(element(props.open ?? true));
    return { ...view, reopen: (open: boolean) => view.rerender(element(open)) };
  }

  const choices = () => [...screen.getByRole("list", { name: "Library voices" }).querySelectorAll("[aria-pressed]")];
  /** Each listed voice's text: its name, then its details. */
  const rowTexts = () => screen.getAllByRole("listitem").map((item) => item.querySelector("[aria-pressed]")?.textContent ?? item.textContent);
  const selected = () => choices().filter((row) => row.getAttribute("aria-pressed") === "true").map((row) => row.textContent);

  test("a speaker named Narrator gets the voice narrator selected on opening, never Narrator 2", async () => {
    await loaded(testLibrary([narrator2, anna, narrator]));
    const onChoose = vi.fn(async () => {});
    show({ onChoose });
    await waitFor(() => expect(selected()).toHaveLength(1));
    expect(selected()[0]).toContain("narrator");
    expect(selected()[0]).not.toContain("Narrator 2");
    await press("Use this voice");
    expect(onChoose).toHaveBeenCalledWith(narrator);
  });

  test("without a voice of the speaker's exact name nothing is selected and Use this voice is disabled", async () => {
    await loaded(testLibrary([narrator2, anna]));
    show();
    expect(selected()).toEqual([]);
    expect(button("Use this voice").disabled).toBe(true);
    expect(rowTexts()).toEqual(["AnnaMy own voice · 5.3 s", "Narrator 2My own voice · 4.0 s"]);
  });

  test("a cast filter still lists the voice named like the speaker, and survives closing and reopening", async () => {
    await loaded(testLibrary([narrator, narrator2, anna], [film]));
    const { reopen } = show();
    const filtered = ["narratorMy own voice · 4.0 s", "AnnaMy own voice · 5.3 s · Film"];
    fireEvent.change(field("Cast"), { target: { value: film.id } });
    expect(rowTexts()).toEqual(filtered);
    reopen(false);
    reopen(true);
    expect(field("Cast").value).toBe(film.id);
    expect(rowTexts()).toEqual(filtered);
  });

  test("a row shows origin, current sample length and casts; its play button plays the current sample under the voice's key", async () => {
    await loaded(testLibrary([anna], [film]));
    const player = fakePlayer();
    show({ speakerName: "Bob", player });
    expect(rowTexts()[0]).toBe("AnnaMy own voice · 5.3 s · Film");
    fireEvent.click(button("Play Anna"));
    expect(player.play).toHaveBeenCalledWith(`lib:${anna.id}`, "/lib/c.wav");
  });

  test.each([
    [1, "1 line of Narrator already spoken will be marked out of date; approved ones are kept until you regenerate them."],
    [3, "3 lines of Narrator already spoken will be marked out of date; approved ones are kept until you regenerate them."],
  ])("with %i spoken lines the notice says so", async (spokenLines, text) => {
    await loaded(testLibrary([anna]));
    show({ spokenLines });
    expect(screen.getByText(text)).toBeTruthy();
  });

  test("a failing choice keeps the dialog open with its text; Cancel then stops the playing sample and closes", async () => {
    await loaded(testLibrary([narrator]));
    const player = fakePlayer(`lib:${narrator.id}`);
    const onClose = vi.fn();
    show({ player, onClose, onChoose: () => Promise.reject("The sample could not be copied into the project.") });
    await waitFor(() => expect(selected()).toHaveLength(1));
    expect(button("Stop")).toBeTruthy();
    await press("Use this voice");
    expect(within(screen.getByRole("alert")).getByText("The sample could not be copied into the project.")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect(player.stop).not.toHaveBeenCalled();
    fireEvent.click(button("Cancel"));
    expect(player.stop).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("an empty library shows the way to the voice library instead of a list", async () => {
    await loaded(testLibrary([]));
    show();
    expect(screen.getByText("The voice library is empty")).toBeTruthy();
    expect(button("Use this voice").disabled).toBe(true);
    fireEvent.click(button("Open the voice library"));
    expect(screen.getByText("the voice library screen")).toBeTruthy();
  });
});
