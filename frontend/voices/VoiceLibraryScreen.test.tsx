import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import type { LibraryView } from "./voiceLibraryClient";
import { VoiceLibraryStore } from "./voiceLibraryStore";
import { backupName, VoiceLibraryScreen } from "./VoiceLibraryScreen";
import { testCast, testLibrary, testVoice } from "./voiceTestLibrary";

let host: MockBridge;
let store: VoiceLibraryStore;

beforeEach(() => {
  host = new MockBridge().install();
  store = new VoiceLibraryStore();
});
afterEach(() => host.uninstall());

const A = "a".repeat(64);
const B = "b".repeat(64);
const anna = testVoice("Anna", {
  speakingSample: A,
  samples: [
    { hash: A, durationSec: 4, label: "take.wav", addedAt: Date.UTC(2026, 5, 1), path: "/lib/voices/v-Anna/a.wav" },
    { hash: B, durationSec: 2.5, label: "", addedAt: Date.UTC(2026, 5, 2), path: "/lib/voices/v-Anna/b.wav" },
  ],
});
const bob = testVoice("Bob", { origin: "from-video" });
const zoe = testVoice("Zoë");
const film = testCast("c-film", "Film", [anna.id, bob.id]);
const quiet = testCast("c-quiet", "Quiet", [anna.id]);
const backedUp = { changedAt: 10, lastBackupAt: 20 };

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const cardNames = () => screen.queryAllByRole("group").map((card) => card.getAttribute("aria-label"));

async function press(name: string) {
  fireEvent.click(button(name));
  await act(async () => settle());
}

/** Shows the screen over `library` and waits until its listing is on screen. */
async function show(library: LibraryView) {
  host.answer("voice_library_list", library);
  render(
    <MemoryRouter>
      <VoiceLibraryScreen store={store} />
    </MemoryRouter>,
  );
  await waitFor(() => expect(store.getState().library).toBe(library));
}

describe("the Voice library screen", () => {
  test("an empty library shows the empty state, no sections, a disabled Back up and no Show folder", async () => {
    await show(testLibrary([], [], { changedAt: null }));
    expect(screen.getByText("No voices yet")).toBeTruthy();
    expect(screen.queryByText("Casts")).toBeNull();
    expect(screen.queryByText("0 voices")).toBeNull();
    expect(button("Back up").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Show folder" })).toBeNull();
    expect(screen.queryByText("The voice library has no backup")).toBeNull();
    expect(screen.getByText("0 voices · 0 casts")).toBeTruthy();
  });

  test("the backup warning says there is none, goes after a backup, and comes back as changed after an edit", async () => {
    await show(testLibrary([anna, zoe]));
    expect(screen.getByText("The voice library has no backup")).toBeTruthy();
    host.scriptDialog("save", "/backups/voices");
    host.answer("voice_library_export", { voices: 2, samples: 3 });
    host.answer("voice_library_list", testLibrary([anna, zoe], [], backedUp));
    await press("Back up now");
    const [save] = host.dialogsShown.filter((shown) => shown.kind === "save");
    expect(save.args.defaultPath).toMatch(/^Voice library backup \d{4}-\d{2}-\d{2}\.voicepack$/);
    expect(host.dialogsShown.filter((shown) => shown.kind === "ask")).toEqual([]);
    expect(host.callsOf("voice_library_export")).toEqual([{ selection: { everything: true }, destination: "/backups/voices.voicepack" }]);
    await waitFor(() => expect(screen.queryByText("The voice library has no backup")).toBeNull());
    expect(screen.getByText("2 voices (3 samples) saved to voices.voicepack.")).toBeTruthy();
    expect(screen.queryByText("The voice library changed since its last backup")).toBeNull();

    host.answer("voice_library_edit_voice", null);
    host.answer("voice_library_list", testLibrary([anna, zoe], [], { changedAt: 30, lastBackupAt: 20 }));
    await press("Speak from this");
    expect(host.callsOf("voice_library_edit_voice")).toEqual([{ edit: { voiceId: anna.id, speakingSample: B } }]);
    await waitFor(() => expect(screen.getByText("The voice library changed since its last backup")).toBeTruthy());
  });

  test.each([
    ["the date in UTC, late in the evening west of it", "2026-12-17T23:30:00-05:00", "Voice library backup 2026-12-18"],
    ["the date in UTC, early in the morning east of it", "2026-12-18T01:00:00+03:00", "Voice library backup 2026-12-17"],
  ])("a backup is named with %s", (_case, time, name) => {
    expect(backupName(new Date(time))).toBe(name);
  });

  test.each([
    ["Cancel sends nothing", false, []],
    ["Share anyway exports the cast", true, [{ selection: { castIds: [film.id] }, destination: "/out/Film.voicepack" }]],
  ])("sharing a cast holding a voice cut from a video asks first: %s", async (_case, agreed, exports) => {
    await show(testLibrary([anna, bob], [film], backedUp));
    host.scriptDialog("ask", agreed);
    host.scriptDialog("save", "/out/Film.voicepack");
    host.answer("voice_library_export", { voices: 2, samples: 3 });
    await press("Share Film");
    const [ask] = host.dialogsShown.filter((shown) => shown.kind === "ask");
    expect(ask.args).toMatchObject({ title: "Share voices cut from a video?", okLabel: "Share anyway" });
    expect(ask.args.text).toMatch(/^Bob was cut from a video\. Anyone you send this file to can make that voice say anything\./);
    expect(host.callsOf("voice_library_export")).toEqual(exports);
    expect(host.dialogsShown.filter((shown) => shown.kind === "save")).toHaveLength(agreed ? 1 : 0);
  });

  test("sharing several voices cut from a video names them all with were; a cast without them is not asked about", async () => {
    const carl = testVoice("Carl", { origin: "from-video" });
    await show(testLibrary([anna, bob, carl], [testCast("c-all", "All", [bob.id, carl.id]), quiet], backedUp));
    host.scriptDialog("ask", false);
    await press("Share All");
    expect(host.dialogsShown[0].args.text).toMatch(/^Bob, Carl were cut from a video\./);
    host.scriptDialog("save", null);
    await press("Share Quiet");
    expect(host.dialogsShown.map((shown) => shown.kind)).toEqual(["ask", "save"]);
    expect(host.callsOf("voice_library_export")).toEqual([]);
  });

  test.each([
    ["a name typed without extension gains it", "/out/Anna", "/out/Anna.voicepack", "Anna.voicepack"],
    ["an extension in other letter case is kept", "/out/Anna.VoicePack", "/out/Anna.VoicePack", "Anna.VoicePack"],
  ])("sharing a voice: %s", async (_case, typed, written, shownName) => {
    await show(testLibrary([anna], [], backedUp));
    host.scriptDialog("save", typed);
    host.answer("voice_library_export", { voices: 1, samples: 1 });
    await press("Share Anna");
    expect(host.dialogsShown[0].args).toMatchObject({ defaultPath: "Anna.voicepack", filters: [{ name: "Voice pack", extensions: ["voicepack"] }] });
    expect(host.callsOf("voice_library_export")).toEqual([{ selection: { voiceIds: [anna.id] }, destination: written }]);
    await waitFor(() => expect(screen.getByText(`1 voice (1 sample) saved to ${shownName}.`)).toBeTruthy());
  });

  test("voices are listed by name; searching a cast's name lists its voices, and the cast filter narrows to its members", async () => {
    await show(testLibrary([zoe, bob, anna], [film, quiet], backedUp));
    expect(cardNames()).toEqual(["Anna", "Bob", "Zoë"]);
    fireEvent.change(screen.getByLabelText("Search voices and casts"), { target: { value: "FILM" } });
    expect(cardNames()).toEqual(["Anna", "Bob"]);
    fireEvent.change(screen.getByLabelText("Search voices and casts"), { target: { value: "zoe" } });
    expect(cardNames()).toEqual(["Zoë"]);
    fireEvent.change(screen.getByLabelText("Search voices and casts"), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Cast"), { target: { value: quiet.id } });
    expect(cardNames()).toEqual(["Anna"]);
    fireEvent.change(screen.getByLabelText("Search voices and casts"), { target: { value: "bob" } });
    expect(screen.getByText("No voices match.")).toBeTruthy();
    expect(screen.getByText("3 voices · 2 casts")).toBeTruthy();
  });

  test("a voice's sample rows: the speaking one says so, the only sample cannot be removed, another one can", async () => {
    await show(testLibrary([anna, zoe], [], backedUp));
    const annaCard = within(screen.getByRole("group", { name: "Anna" }));
    const zoeCard = within(screen.getByRole("group", { name: "Zoë" }));
    const rows = annaCard.getAllByRole("listitem");
    const day = (sample: number) => new Date(anna.samples[sample].addedAt).toLocaleDateString();
    expect(rows.map((row) => row.querySelector("span.truncate")?.textContent)).toEqual([`4.0 s · take.wav · added ${day(0)}`, `2.5 s · added ${day(1)}`]);
    expect(rows.map((row) => within(row).queryByRole("button", { name: "Speak from this" }) !== null)).toEqual([false, true]);
    expect(within(rows[0]).getByText("Speaks").getAttribute("title")).toBe("Dubbed lines are spoken from this sample");
    expect((zoeCard.getByRole("button", { name: "The only sample: delete the voice instead" }) as HTMLButtonElement).disabled).toBe(true);
    host.answer("voice_library_remove_sample", null);
    fireEvent.click(within(rows[1]).getByRole("button", { name: "Remove sample" }));
    await act(async () => settle());
    expect(host.callsOf("voice_library_remove_sample")).toEqual([{ voice_id: anna.id, hash: B }]);
    expect(host.dialogsShown).toEqual([]);
  });

  test("deleting a voice asks first and deletes only when confirmed; a refusal shows in the danger notice", async () => {
    await show(testLibrary([anna], [], backedUp));
    host.scriptDialog("ask", false);
    await press("Delete Anna");
    expect(host.dialogsShown[0].args).toMatchObject({
      title: "Delete Anna?",
      text: "Anna and its 2 samples are deleted from the voice library. Dubbing projects that use this voice keep their own copy and do not change.",
      okLabel: "Delete voice",
    });
    expect(host.callsOf("voice_library_delete_voice")).toEqual([]);
    host.scriptDialog("ask", true);
    host.fail("voice_library_delete_voice", "The voice library could not be saved.");
    await press("Delete Anna");
    expect(host.callsOf("voice_library_delete_voice")).toEqual([{ voice_id: anna.id }]);
    await waitFor(() => expect(within(screen.getByRole("alert")).getByText("The voice library could not be saved.")).toBeTruthy());
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("a file that is not a voice pack shows the refusal and opens no dialog", async () => {
    await show(testLibrary([anna], [], backedUp));
    host.scriptDialog("open", ["/home/notes.txt"]);
    host.fail("voice_library_inspect_pack", "This file is not a voice pack.");
    await press("Import");
    expect(host.dialogsShown[0].args).toMatchObject({ multiple: false, filters: [{ name: "Voice pack", extensions: ["voicepack"] }] });
    expect(within(screen.getByRole("alert")).getByText("This file is not a voice pack.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("an imported pack is inspected, confirmed in its dialog, and its result told", async () => {
    await show(testLibrary([zoe], [], backedUp));
    host.scriptDialog("open", ["/packs/Anna.voicepack"]);
    host.answer("voice_library_inspect_pack", { voices: [{ name: "Anna", origin: "own", samples: 1, alreadyHere: false }], casts: ["Film"] });
    host.answer("voice_library_import", { voicesAdded: 1, voicesUpdated: 0, samplesAdded: 1, castsAdded: 1 });
    host.answer("voice_library_list", testLibrary([anna, zoe], [film], backedUp));
    await press("Import");
    const dialog = within(screen.getByRole("dialog", { name: "Import Anna.voicepack" }));
    fireEvent.click(dialog.getByRole("checkbox", { name: "I have permission to use these voices" }));
    fireEvent.click(dialog.getByRole("button", { name: "Import" }));
    await waitFor(() => expect(screen.getByText("Imported from Anna.voicepack: 1 voice added, 1 cast added.")).toBeTruthy());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(cardNames()).toEqual(["Anna", "Zoë"]);
  });

  test("an added recording opens the save dialog named after the file, and a saved voice is told", async () => {
    await show(testLibrary([zoe], [], backedUp));
    host.scriptDialog("open", ["/rec/Anna take.wav"]);
    host.answer("voice_library_add_sample", { voice: { ...anna, samples: [] }, hash: A, speaking: true });
    fireEvent.click(screen.getAllByRole("button", { name: "Add recording" })[0]);
    const dialog = within(await screen.findByRole("dialog", { name: "Save to the voice library" }));
    expect(host.dialogsShown[0].args).toMatchObject({ multiple: false, filters: [{ name: "WAV audio", extensions: ["wav"] }] });
    expect((dialog.getByLabelText("Save as") as HTMLSelectElement).value).toBe("__new");
    expect((dialog.getByLabelText("Name") as HTMLInputElement).value).toBe("Anna take");
    fireEvent.click(dialog.getByRole("button", { name: "Save voice" }));
    await waitFor(() => expect(screen.getByText("Saved to Anna.")).toBeTruthy());
    expect(host.callsOf("voice_library_add_sample")).toEqual([
      { source_path: "/rec/Anna take.wav", request: { name: "Anna take", origin: "own", label: "Anna take.wav", castIds: [] } },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("Add sample on a voice's card preselects that voice", async () => {
    await show(testLibrary([zoe, anna], [], backedUp));
    host.scriptDialog("open", ["/rec/more.wav"]);
    fireEvent.click(within(screen.getByRole("group", { name: "Anna" })).getByRole("button", { name: "Add sample" }));
    const dialog = within(await screen.findByRole("dialog", { name: "Save to the voice library" }));
    expect((dialog.getByLabelText("Save as") as HTMLSelectElement).value).toBe(anna.id);
  });
});
