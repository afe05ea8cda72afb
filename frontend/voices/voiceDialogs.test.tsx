import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { CastDialog } from "./CastDialog";
import { EditVoiceDialog } from "./EditVoiceDialog";
import { ImportPackDialog } from "./ImportPackDialog";
import type { ImportResult, PackSummary } from "./voiceLibraryClient";
import { VoiceLibraryStore } from "./voiceLibraryStore";
import { testCast, testLibrary, testVoice } from "./voiceTestLibrary";

const GONE = "That cast is no longer in the library.";

let host: MockBridge;
let store: VoiceLibraryStore;
let onClose: ReturnType<typeof vi.fn>;

const anna = testVoice("Anna", { notes: "Agreed in May", origin: "consented" });
const bob = testVoice("Bob");
const zoe = testVoice("Zoë");
const film = testCast("c-film", "Film", [bob.id, anna.id]);
const series = testCast("c-series", "Series", [zoe.id]);
const trailer = testCast("c-trailer", "Trailer", [anna.id]);
const library = testLibrary([zoe, anna, bob], [film, series, trailer]);
const reloaded = testLibrary([anna]);

beforeEach(() => {
  host = new MockBridge().install();
  host.answer("voice_library_list", reloaded);
  store = new VoiceLibraryStore();
  onClose = vi.fn();
});
afterEach(() => host.uninstall());

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const box = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function press(name: string) {
  fireEvent.click(button(name));
  await act(async () => settle());
}

/** A listing reload is the last call after every change, whether it worked or not. */
function expectReloadedAfter(command: string) {
  expect(host.calls.map((call) => call.cmd).slice(-2)).toEqual([command, "voice_library_list"]);
  expect(store.getState().library).toBe(reloaded);
}

describe("EditVoiceDialog", () => {
  const show = () => render(<EditVoiceDialog voice={anna} library={library} onClose={onClose} store={store} />);

  test("opens with the voice's values and its casts ticked in library order", () => {
    show();
    expect(screen.getByRole("dialog", { name: "Edit Anna" })).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Anna");
    expect((screen.getByLabelText("Whose voice is it?") as HTMLSelectElement).value).toBe("consented");
    expect((screen.getByLabelText("Notes") as HTMLTextAreaElement).value).toBe("Agreed in May");
    expect([film, series, trailer].map((cast) => box(cast.name).checked)).toEqual([true, false, true]);
  });

  test.each([["", true], ["   ", true], [" Ann ", false]])("a name of %j leaves Save disabled: %s", (name, disabled) => {
    show();
    type("Name", name);
    expect(button("Save").disabled).toBe(disabled);
  });

  test.each([
    ["unticking every cast saves no cast", ["Film", "Trailer"], []],
    ["a ticked cast goes after the kept ones", ["Series"], ["c-film", "c-trailer", "c-series"]],
    ["re-ticking a cast moves it to the end", ["Film", "Film"], ["c-trailer", "c-film"]],
  ])("%s", async (_case, clicks, castIds) => {
    host.answer("voice_library_edit_voice", null);
    show();
    for (const name of clicks) fireEvent.click(box(name));
    type("Notes", "From the interview");
    fireEvent.change(screen.getByLabelText("Whose voice is it?"), { target: { value: "own" } });
    await press("Save");
    expect(host.callsOf("voice_library_edit_voice")).toEqual([
      { edit: { voiceId: anna.id, name: "Anna", notes: "From the interview", origin: "own", castIds } },
    ]);
    expectReloadedAfter("voice_library_edit_voice");
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("a refusal shows in the open dialog, and the listing is reloaded", async () => {
    host.fail("voice_library_edit_voice", "A voice's name may hold at most 100 characters.");
    show();
    type("Name", "Annabel");
    await press("Save");
    expect(within(screen.getByRole("alert")).getByText("A voice's name may hold at most 100 characters.")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Edit Anna" })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect(button("Save").disabled).toBe(false);
    expectReloadedAfter("voice_library_edit_voice");
  });

  test("a library without casts shows no Casts field", () => {
    render(<EditVoiceDialog voice={anna} library={testLibrary([anna])} onClose={onClose} store={store} />);
    expect(screen.queryByText("Casts")).toBeNull();
    expect(screen.queryAllByRole("checkbox")).toEqual([]);
  });
});

describe("CastDialog", () => {
  test("a new cast offers every voice by name and saves the voices in the order they were ticked", async () => {
    host.answer("voice_library_save_cast", { id: "c-new", name: "Pilot", voiceIds: [] });
    render(<CastDialog cast={null} library={library} onClose={onClose} store={store} />);
    expect(screen.getByRole("dialog", { name: "New cast" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Delete cast" })).toBeNull();
    expect(screen.getAllByRole("checkbox").map((input) => input.closest("label")?.textContent)).toEqual(["Anna", "Bob", "Zoë"]);
    expect(button("Save").disabled).toBe(true);
    type("Name", "Pilot");
    for (const name of ["Zoë", "Anna", "Bob", "Anna"]) fireEvent.click(box(name));
    await press("Save");
    expect(host.callsOf("voice_library_save_cast")).toEqual([{ cast_id: null, name: "Pilot", voice_ids: [zoe.id, bob.id] }]);
    expectReloadedAfter("voice_library_save_cast");
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("a new cast with no voice ticked is saved empty", async () => {
    host.answer("voice_library_save_cast", { id: "c-new", name: "Empty", voiceIds: [] });
    render(<CastDialog cast={null} library={library} onClose={onClose} store={store} />);
    type("Name", "Empty");
    await press("Save");
    expect(host.callsOf("voice_library_save_cast")).toEqual([{ cast_id: null, name: "Empty", voice_ids: [] }]);
  });

  test("an existing cast opens with its members and saves under its id", async () => {
    host.answer("voice_library_save_cast", film);
    render(<CastDialog cast={film} library={library} onClose={onClose} store={store} />);
    expect(screen.getByRole("dialog", { name: "Edit Film" })).toBeTruthy();
    expect([anna, bob, zoe].map((voice) => box(voice.name).checked)).toEqual([true, true, false]);
    fireEvent.click(box("Zoë"));
    type("Name", "Film 2");
    await press("Save");
    expect(host.callsOf("voice_library_save_cast")).toEqual([{ cast_id: film.id, name: "Film 2", voice_ids: [bob.id, anna.id, zoe.id] }]);
  });

  test.each([
    ["Cancel leaves the cast", false, []],
    ["confirming deletes it", true, [{ cast_id: "c-film" }]],
  ])("delete asks first: %s", async (_case, confirmed, sent) => {
    host.answer("voice_library_delete_cast", null);
    host.scriptDialog("ask", confirmed);
    render(<CastDialog cast={film} library={library} onClose={onClose} store={store} />);
    await press("Delete cast");
    expect(host.dialogsShown).toEqual([
      {
        kind: "ask",
        args: expect.objectContaining({
          title: "Delete the cast Film?",
          text: "Only the grouping is deleted; its voices stay in the library.",
          okLabel: "Delete cast",
          cancelLabel: "Cancel",
        }),
      },
    ]);
    expect(host.callsOf("voice_library_delete_cast")).toEqual(sent);
    expect(onClose).toHaveBeenCalledTimes(confirmed ? 1 : 0);
  });

  test.each([
    ["Save", "voice_library_save_cast"],
    ["Delete cast", "voice_library_delete_cast"],
  ])("a refusal of %s shows in the open dialog, and the listing is reloaded", async (action, command) => {
    host.fail(command, GONE);
    host.scriptDialog("ask", true);
    render(<CastDialog cast={film} library={library} onClose={onClose} store={store} />);
    await press(action);
    await waitFor(() => expect(within(screen.getByRole("alert")).getByText(GONE)).toBeTruthy());
    expect(screen.getByRole("dialog", { name: "Edit Film" })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expectReloadedAfter(command);
  });

  test("a question box that cannot be shown deletes nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<CastDialog cast={film} library={library} onClose={onClose} store={store} />);
    await press("Delete cast");
    expect(host.callsOf("voice_library_delete_cast")).toEqual([]);
  });
});

describe("ImportPackDialog", () => {
  const PATH = "/home/tester/packs/x.voicepack";
  const summary: PackSummary = {
    voices: [
      { name: "Anna", origin: "consented", samples: 1, alreadyHere: true },
      { name: "Narrator", origin: "from-video", samples: 3, alreadyHere: false },
    ],
    casts: ["Film", "Series"],
  };
  let onImported: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    onImported = vi.fn();
  });
  const show = (shown: PackSummary = summary) =>
    render(<ImportPackDialog path={PATH} summary={shown} onClose={onClose} onImported={onImported} store={store} />);
  const result = (voicesAdded: number, voicesUpdated: number, castsAdded: number, samplesAdded = 4): ImportResult => ({
    voicesAdded,
    voicesUpdated,
    samplesAdded,
    castsAdded,
  });

  test("shows each voice with its origin, samples and whether the library has it, then the casts", () => {
    show();
    expect(screen.getByRole("dialog", { name: "Import x.voicepack" })).toBeTruthy();
    const rows = screen.getAllByRole("listitem").map((row) => row.textContent);
    expect(rows).toEqual(["AnnaSomeone who agreed to it1 sampleIn your library", "NarratorCut from a video3 samples"]);
    expect(screen.getByText("Casts: Film, Series")).toBeTruthy();
    expect(screen.getByText("Use voices you have the right to use")).toBeTruthy();
  });

  test("a pack without casts shows no casts line", () => {
    show({ ...summary, casts: [] });
    expect(screen.queryByText(/^Casts:/)).toBeNull();
  });

  test("Import stays disabled until the permission box is ticked", () => {
    show();
    expect(button("Import").disabled).toBe(true);
    fireEvent.click(box("I have permission to use these voices"));
    expect(button("Import").disabled).toBe(false);
    fireEvent.click(box("I have permission to use these voices"));
    expect(button("Import").disabled).toBe(true);
  });

  test.each([
    [result(2, 1, 0), "Imported from x.voicepack: 2 voices added, 1 voice given new samples."],
    [result(1, 0, 2), "Imported from x.voicepack: 1 voice added, 2 casts added."],
    [result(0, 3, 1), "Imported from x.voicepack: 3 voices given new samples, 1 cast added."],
    [result(0, 0, 0, 0), "Everything in x.voicepack was already in the library."],
    [result(0, 0, 0, 5), "Everything in x.voicepack was already in the library."],
  ])("an import of %j reports %j", async (answer, sentence) => {
    host.answer("voice_library_import", answer);
    show();
    fireEvent.click(box("I have permission to use these voices"));
    await press("Import");
    expect(host.callsOf("voice_library_import")).toEqual([{ path: PATH }]);
    expect(onImported.mock.calls).toEqual([[sentence]]);
    expectReloadedAfter("voice_library_import");
  });

  test("a failed import shows in the open dialog, and the listing is reloaded", async () => {
    host.fail("voice_library_import", "A sample in this voice pack is damaged.");
    show();
    fireEvent.click(box("I have permission to use these voices"));
    await press("Import");
    expect(within(screen.getByRole("alert")).getByText("A sample in this voice pack is damaged.")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Import x.voicepack" })).toBeTruthy();
    expect(onImported).not.toHaveBeenCalled();
    expect(button("Import").disabled).toBe(false);
    expectReloadedAfter("voice_library_import");
  });
});
