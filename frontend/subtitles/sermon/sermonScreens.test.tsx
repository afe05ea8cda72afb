import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { dependencyStore } from "../../dependencies/store";
import { taskRegistry } from "../../shell/taskRegistry";
import { ChurchProfilesScreen } from "./ChurchProfilesScreen";
import { NewSermonScreen } from "./NewSermonScreen";
import { registerSermonJob } from "./sermonJobStarters";
import { sermonJobs } from "./sermonJobs";
import { SermonModeScreen } from "./SermonModeScreen";
import { sermonProjectStore } from "./sermonProjectStore";
import type { ChurchProfile, SermonProject } from "./sermonRecords";
import { SermonWorkspace } from "./SermonWorkspace";
import { profileFile, projectFile, projectsFolder, readJson, seedProfile, seedProject, segment, testId, testProfile, testProject, testReference } from "./sermonTestKit";

const SERMON = testId("sermon", 1);

let bridge: MockBridge;

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

async function show(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/sermon" element={<SermonModeScreen />} />
        <Route path="/sermon/profiles" element={<ChurchProfilesScreen />} />
        <Route path="/sermon/new" element={<NewSermonScreen />} />
        <Route path="/sermon/:projectId" element={<SermonWorkspace />} />
        <Route path="*" element={<Where />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await flush();
}

async function flush() {
  await act(async () => settle());
}

async function click(element: HTMLElement) {
  await act(async () => {
    fireEvent.click(element);
    await settle();
  });
}

const where = () => screen.getAllByTestId("where").at(-1)?.textContent;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("path_info", (args: Record<string, unknown>) => ({ exists: bridge.fs.exists(String(args.path)), is_file: true, is_directory: false, size: 1, modified: 0 }));
  bridge.answer("list_installed_models", ["base"]);
});
afterEach(async () => {
  // Closing the screens writes what they hold while the bridge is still in place.
  cleanup();
  for (let round = 0; round < 20 && taskRegistry.keysWithPrefix("sermon-unsaved:").length > 0; round++) await settle();
  bridge.uninstall();
});

describe("Sermon Mode", () => {
  it("lists each sermon with its profile's name and last edit, marks one with a running job and keeps it from being deleted", async () => {
    seedProfile(bridge, testProfile(1, { name: "" }));
    seedProject(bridge, testProject(1, { title: "Grace", churchProfileId: testId("church", 1) }));
    seedProject(bridge, testProject(2, { title: "Hope", churchProfileId: testId("church", 9) }));
    let finish!: () => void;
    sermonJobs.run(SERMON, "translate", "Translating", () => new Promise((resolve) => (finish = () => resolve(undefined))));

    await show("/sermon");

    const grace = within(screen.getByText("Grace").closest("li")!);
    const hope = within(screen.getByText("Hope").closest("li")!);
    expect(grace.getByText("Working")).toBeTruthy();
    expect(grace.getByText(/^Unnamed church · Last edited /)).toBeTruthy();
    expect(hope.getByText(/^Church Profile deleted · Last edited /)).toBeTruthy();
    expect(hope.queryByText("Working")).toBeNull();
    expect((grace.getByRole("button", { name: "Delete sermon" }) as HTMLButtonElement).disabled).toBe(true);
    expect(grace.getByRole("button", { name: "Delete sermon" }).closest("[title]")?.getAttribute("title")).toBe("Finish or cancel the running job before deleting");

    finish();
    await act(async () => sermonJobs.whenDone(SERMON, "translate"));
    expect(grace.queryByText("Working")).toBeNull();
  });

  it("asks before deleting a sermon and removes it from the list", async () => {
    seedProject(bridge, testProject(2, { title: "Hope" }));
    bridge.scriptDialog("ask", true);
    await show("/sermon");

    await click(screen.getByRole("button", { name: "Delete sermon" }));

    expect(bridge.dialogsShown.find((shown) => shown.kind === "ask")?.args).toMatchObject({
      title: "Delete this sermon?",
      okLabel: "Delete sermon",
      text: "“Hope” — its transcript, references and translation are deleted permanently. The recording itself is not touched.",
    });
    expect(screen.queryByText("Hope")).toBeNull();
    expect(bridge.fs.text(projectFile(bridge, testId("sermon", 2)))).toBeUndefined();
  });

  it("says why the list could not be loaded", async () => {
    bridge.fs.mkdir(projectsFolder(bridge), true);
    bridge.fs.failOn("readDir", projectsFolder(bridge), "Permission denied (os error 13)");

    await show("/sermon");

    expect(screen.getByText("Could not load sermon projects: Permission denied (os error 13)")).toBeTruthy();
  });
});

describe("New Sermon", () => {
  it("without a Church Profile sends the user to make one", async () => {
    await show("/sermon/new");

    expect(screen.getByText("Create a Church Profile first")).toBeTruthy();
    expect(screen.getByText("A Church Profile holds the speakers, vocabulary, and defaults a sermon uses.")).toBeTruthy();
    await click(screen.getByRole("button", { name: "New Church Profile" }));
    expect(where()).toBe("/sermon/profiles");
  });

  it("creates the sermon from the recording and the profile's defaults, and opens it", async () => {
    const profile: ChurchProfile = testProfile(1, {
      name: "Grace Chapel",
      defaultLanguage: "de",
      defaultCleanupMode: "publication",
      speakers: [{ id: testId("speaker", 1), name: "Pastor Jo" }],
      defaultSpeakerId: testId("speaker", 1),
      vocabulary: "Ebenezer, Bethel",
      defaultExportPreferences: { formats: ["vtt", "txt"], includeReferenceAnnotations: false, includePassageText: false },
    });
    seedProfile(bridge, profile);
    bridge.answer("scan_video_file", { info: { duration: 1830 } });
    bridge.scriptDialog("open", ["/home/tester/Sermons/Easter Sunday.mp3"]);
    await dependencyStore.refreshModels();
    await show("/sermon/new");

    const create = screen.getByRole("button", { name: /Create Sermon/ }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await click(screen.getByRole("button", { name: /Select recording/ }));
    expect(screen.getByText(/Easter Sunday\.mp3 · 31 minutes/)).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Vocabulary" }) as HTMLTextAreaElement).value).toBe("Ebenezer, Bethel");
    expect(screen.getByText("From the Church Profile — edit it there to change what's fed to transcription.")).toBeTruthy();

    await click(create);

    const id = where()?.replace("/sermon/", "") ?? "";
    expect(id).toMatch(/^sermon-[0-9a-f-]{36}$/);
    const project = readJson<SermonProject>(bridge, projectFile(bridge, id));
    expect(project).toMatchObject({
      title: "Easter Sunday",
      churchProfileId: profile.id,
      speakerId: testId("speaker", 1),
      sermonLanguage: "de",
      cleanupMode: "publication",
      bibleTranslationId: "web",
      media: { path: "/home/tester/Sermons/Easter Sunday.mp3", filename: "Easter Sunday.mp3", durationSeconds: 1830 },
      transcriptionSettings: { model: "base" },
      segments: [],
      bibleReferences: [],
      translation: null,
      exportPreferences: { formats: ["vtt", "txt"], includeReferenceAnnotations: false, includePassageText: false },
    });
  });

  it("a recording that cannot be probed has no length", async () => {
    seedProfile(bridge, testProfile(1));
    bridge.fail("scan_video_file", "ffprobe failed");
    bridge.scriptDialog("open", ["/home/tester/Sermons/broken.mp3"]);
    await show("/sermon/new");

    await click(screen.getByRole("button", { name: /Select recording/ }));

    expect(screen.getByText("broken.mp3")).toBeTruthy();
    expect(screen.queryByText(/minutes/)).toBeNull();
  });
});

describe("Church Profiles", () => {
  it("counts the vocabulary, warns over the limit and shows the store's refusal", async () => {
    seedProfile(bridge, testProfile(1, { name: "Grace Chapel" }));
    await show("/sermon/profiles");
    await click(screen.getByRole("button", { name: "Edit Church Profile" }));

    await act(async () => {
      fireEvent.change(screen.getByLabelText("Church vocabulary"), { target: { value: `  ${"a".repeat(901)}  ` } });
      await settle();
    });
    expect(screen.getByTestId("vocabulary-counter").textContent).toBe("901 / 900 characters");
    expect(screen.getByText("Vocabulary is over the limit")).toBeTruthy();
    await click(screen.getByRole("button", { name: "Save" }));

    expect(screen.getByText("Church vocabulary is over the 900 character limit (901 characters). Shorten it before saving.")).toBeTruthy();
    expect(readJson<ChurchProfile>(bridge, profileFile(bridge, testId("church", 1))).vocabulary).toBe("");
  });

  it("warns before deleting a profile that sermons use", async () => {
    seedProfile(bridge, testProfile(1, { name: "Grace Chapel" }));
    await sermonProjectStore.saveProject(testProject(1));
    await sermonProjectStore.saveProject(testProject(2));
    bridge.scriptDialog("ask", false);
    await show("/sermon/profiles");

    await click(screen.getByRole("button", { name: "Delete Church Profile" }));

    expect(bridge.dialogsShown.find((shown) => shown.kind === "ask")?.args).toMatchObject({
      title: "Delete this Church Profile?",
      text: "“Grace Chapel” will be deleted permanently.\n\n2 sermons use this profile. They keep their transcripts, but will transcribe without its vocabulary from now on.",
    });
    expect(bridge.fs.text(profileFile(bridge, testId("church", 1)))).toBeDefined();
  });
});

describe("the workspace", () => {
  it.each(["church-1", "..%2Fx", testId("sermon", 9)])("%s shows \"Sermon not found\" with the way back", async (id) => {
    await show(`/sermon/${id}`);

    expect(screen.getByText("Sermon not found")).toBeTruthy();
    expect(screen.getByText("This sermon project could not be found. It may have been deleted.")).toBeTruthy();
    await click(screen.getByRole("button", { name: /Back to Sermon Mode/ }));
    expect(where()).toBe("/sermon");
  });

  it("after an edit of a translated transcript offers \"Translate again\", which starts the translation", async () => {
    seedProfile(bridge, testProfile(1));
    bridge.fs.seed("/home/tester/Sermons/sunday.mp3", "ID3");
    seedProject(
      bridge,
      testProject(1, {
        segments: [segment("s1", 0, 5, "In the beginning")],
        translation: { targetLanguage: "es", segments: [segment("s1", 0, 5, "En el principio")], completedAt: "x", outdated: false },
      }),
    );
    const work = vi.fn(async () => ({}));
    const unregister = registerSermonJob("translate", (project) => ({ label: `Translating sermon “${project.title}”`, work }));
    bridge.credentialStore.set("ai_provider_deepseek_api_key", "sk-test");
    try {
      await show(`/sermon/${SERMON}`);
      expect(screen.queryByRole("button", { name: /Translate again/ })).toBeNull();

      await act(async () => {
        fireEvent.change(screen.getByRole("textbox", { name: "Segment at 0:00:00" }), { target: { value: "In the very beginning" } });
        await settle();
      });
      expect(screen.getByText("The transcript changed after it was translated, so the Spanish translation may not match it any more.")).toBeTruthy();
      await click(screen.getByRole("button", { name: /Translate again/ }));
      await act(async () => sermonJobs.whenDone(SERMON, "translate"));

      expect(work).toHaveBeenCalledOnce();
    } finally {
      unregister();
    }
  });

  it("the references panel: accept, ignore and restore, the edit dialog, the passage and its jump", async () => {
    seedProfile(bridge, testProfile(1));
    bridge.fs.seed("/home/tester/Sermons/sunday.mp3", "ID3");
    const books = [{ id: "john", name: "John", chapterCount: 21, versesPerChapter: [51, 25, 36] }];
    bridge.answer("bible_list_books", books);
    bridge.answer("bible_list_translations", [{ schemaVersion: 1, translationId: "web", language: "en", name: "World English Bible" }]);
    bridge.answer("bible_get_passage", { bookId: "john", bookName: "John", chapter: 3, verses: [{ verse: 16, text: "For God so loved the world," }] });
    seedProject(
      bridge,
      testProject(1, {
        segments: [segment("s1", 0, 5, "Open to John 3:16."), segment("s2", 5, 9, "Mark 4:35 too.")],
        bibleReferences: [
          testReference("ref-1", "s1", { originalText: "John 3:16" }),
          testReference("ref-2", "s2", { bookId: "john", chapter: 2, startVerse: 1, endVerse: 1, status: "review", confidence: "medium", startTimestamp: 5 }),
        ],
      }),
    );
    await show(`/sermon/${SERMON}`);
    const panel = () => within(screen.getByRole("region", { name: "Bible references" }));
    expect(screen.getByTestId("reference-counts").textContent).toBe("2 references · 1 to review");

    const second = () => panel().getByText("John 2:1").closest("li") as HTMLElement;
    await click(within(second()).getByRole("button", { name: "Accept" }));
    expect(screen.getByTestId("reference-counts").textContent).toBe("2 references");
    await click(within(second()).getByRole("button", { name: "Ignore reference" }));
    expect(panel().queryByText("John 2:1")).toBeNull();
    await click(panel().getByRole("button", { name: "Show ignored (1)" }));
    await click(within(second()).getByRole("button", { name: "Restore reference" }));
    expect(panel().getByText("Nothing ignored.")).toBeTruthy();
    await click(panel().getByRole("button", { name: "Back to references" }));

    await click(within(second()).getByRole("button", { name: "Edit Bible reference" }));
    const dialog = within(screen.getByRole("dialog", { name: "Edit Bible reference" }));
    await act(async () => {
      fireEvent.change(dialog.getByLabelText("Start verse"), { target: { value: "3" } });
      await settle();
    });
    await click(dialog.getByRole("button", { name: "Save" }));
    expect(panel().getByText("John 2:3")).toBeTruthy();

    await click(panel().getByText("John 3:16"));
    const viewer = within(screen.getByRole("dialog", { name: "John 3:16" }));
    expect(viewer.getByText("For God so loved the world,")).toBeTruthy();
    await click(viewer.getByRole("button", { name: /Jump to sermon timestamp/ }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a missing recording with its path and \"Relink…\", and relinks at once", async () => {
    seedProfile(bridge, testProfile(1));
    seedProject(bridge, testProject(1));
    bridge.fs.seed("/home/tester/Sermons/moved.mp3", "ID3");
    bridge.scriptDialog("open", ["/home/tester/Sermons/moved.mp3"]);
    await show(`/sermon/${SERMON}`);

    expect(screen.getByText("Recording not found")).toBeTruthy();
    expect(screen.getByText("/home/tester/Sermons/sunday.mp3")).toBeTruthy();
    await click(screen.getByRole("button", { name: /Relink…/ }));

    expect(readJson<SermonProject>(bridge, projectFile(bridge, SERMON)).media).toMatchObject({ path: "/home/tester/Sermons/moved.mp3", filename: "moved.mp3" });
    expect(screen.queryByText("Recording not found")).toBeNull();
    expect(screen.getByLabelText("Recording").getAttribute("src")).toBe(`${bridge.mediaBase}/home/tester/Sermons/moved.mp3`);
  });

  it("leaving the workspace writes an edit made within the autosave's delay", async () => {
    seedProfile(bridge, testProfile(1));
    seedProject(bridge, testProject(1, { segments: [segment("s1", 0, 5, "In the beginning")] }));
    const view = render(
      <MemoryRouter initialEntries={[`/sermon/${SERMON}`]}>
        <Routes>
          <Route path="/sermon/:projectId" element={<SermonWorkspace />} />
        </Routes>
      </MemoryRouter>,
    );
    await flush();
    await act(async () => {
      fireEvent.change(screen.getByRole("textbox", { name: "Segment at 0:00:00" }), { target: { value: "Written on leaving" } });
      await settle();
    });
    expect(taskRegistry.getTasks().has(`sermon-unsaved:${SERMON}`)).toBe(true);
    expect(screen.getByTestId("footer-status").textContent).toBe("Saving…");

    view.unmount();
    await flush();

    expect(readJson<SermonProject>(bridge, projectFile(bridge, SERMON)).segments[0].text).toBe("Written on leaving");
    expect(taskRegistry.getTasks().has(`sermon-unsaved:${SERMON}`)).toBe(false);
  });
});
