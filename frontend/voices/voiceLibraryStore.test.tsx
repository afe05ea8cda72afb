import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { voiceLibraryEditVoice, type LibraryView } from "./voiceLibraryClient";
import { useVoiceLibrary, VoiceLibraryStore } from "./voiceLibraryStore";
import { testLibrary, testVoice } from "./voiceTestLibrary";

let host: MockBridge;
let store: VoiceLibraryStore;

beforeEach(() => {
  host = new MockBridge().install();
  store = new VoiceLibraryStore();
});
afterEach(() => host.uninstall());

/** A promise with its settling functions, for answers that arrive when the test says. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Makes `voice_library_list` answer with the next of the promises, one per call. */
function listAnswers(...answers: Promise<LibraryView>[]) {
  const queue = [...answers];
  host.answer("voice_library_list", () => queue.shift() ?? Promise.reject("no more listings scripted"));
}

const first = testLibrary([testVoice("First")]);
const second = testLibrary([testVoice("Second")]);

describe("refresh", () => {
  test.each([
    ["the first load answering last", "resolve"],
    ["the first load failing last", "reject"],
  ] as const)("the later load wins over %s", async (_case, lateEnd) => {
    const early = deferred<LibraryView>();
    const late = deferred<LibraryView>();
    listAnswers(early.promise, late.promise);
    const one = store.refresh();
    const two = store.refresh();
    late.resolve(second);
    await two;
    if (lateEnd === "resolve") early.resolve(first);
    else early.reject("The library index could not be read.");
    await one;
    expect(store.getState()).toEqual({ library: second, error: null, loading: false });
  });

  test("a failed load keeps the last listing and tells why; the next success clears it", async () => {
    host.answer("voice_library_list", first);
    await store.refresh();
    host.fail("voice_library_list", "The library index could not be read.");
    await store.refresh();
    expect(store.getState()).toEqual({ library: first, error: "The library index could not be read.", loading: false });
    host.answer("voice_library_list", second);
    await store.refresh();
    expect(store.getState()).toEqual({ library: second, error: null, loading: false });
  });

  test("shows loading while a load is out, and a new state object after each change", async () => {
    const answer = deferred<LibraryView>();
    listAnswers(answer.promise);
    const before = store.getState();
    const seen: unknown[] = [];
    store.subscribe(() => seen.push(store.getState()));
    const load = store.refresh();
    expect(store.getState()).toMatchObject({ loading: true, library: null });
    answer.resolve(first);
    await load;
    expect(seen).toEqual([{ library: null, error: null, loading: true }, { library: first, error: null, loading: false }]);
    expect(seen[0]).not.toBe(before);
    expect(seen[1]).not.toBe(seen[0]);
  });
});

describe("change", () => {
  test("a failing change still reloads, then passes the back end's text on", async () => {
    host.answer("voice_library_list", second);
    host.fail("voice_library_edit_voice", "That voice is no longer in the library.");
    await expect(store.change(() => voiceLibraryEditVoice({ voiceId: "gone", name: "X" }))).rejects.toThrow("That voice is no longer in the library.");
    expect(host.calls.map((call) => call.cmd)).toEqual(["voice_library_edit_voice", "voice_library_list"]);
    expect(store.getState().library).toBe(second);
  });

  test("a change's result comes back only after the reload landed", async () => {
    const listing = deferred<LibraryView>();
    listAnswers(listing.promise);
    let done = false;
    const result = store.change(async () => "saved").then((value) => {
      done = true;
      return value;
    });
    await settle();
    expect(done).toBe(false);
    listing.resolve(first);
    expect(await result).toBe("saved");
    expect(store.getState().library).toBe(first);
  });
});

describe("useVoiceLibrary", () => {
  function VoiceCount({ label }: { label: string }) {
    const { library, loading } = useVoiceLibrary(store);
    return <p>{`${label}: ${loading ? "loading" : (library?.voices.length ?? "none")}`}</p>;
  }

  test("two views share one load, and a later mount does not load again", async () => {
    host.answer("voice_library_list", first);
    const { rerender } = render(
      <>
        <VoiceCount label="list" />
        <VoiceCount label="picker" />
      </>,
    );
    await act(async () => settle());
    expect(screen.getByText("list: 1")).toBeTruthy();
    expect(screen.getByText("picker: 1")).toBeTruthy();
    rerender(<VoiceCount label="dialog" />);
    await act(async () => settle());
    expect(screen.getByText("dialog: 1")).toBeTruthy();
    expect(host.callsOf("voice_library_list")).toHaveLength(1);
  });

  test("a view follows the listing a change reloads", async () => {
    host.answer("voice_library_list", first);
    render(<VoiceCount label="list" />);
    await act(async () => settle());
    host.answer("voice_library_list", testLibrary([testVoice("A"), testVoice("B")]));
    await act(async () => store.change(async () => undefined));
    expect(screen.getByText("list: 2")).toBeTruthy();
  });
});
