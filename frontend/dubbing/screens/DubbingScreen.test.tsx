import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { dubProject, line, testVideo } from "../dubbingTestKit";
import { RIGHTS_KEY } from "../newDubbing";
import { loadDubbingProject, saveDubbingProject } from "../projectStore";
import { dubbingJobs } from "../run/dubbingJobs";
import { FakeDubbingHost, gate } from "../run/fakeDubbingHost";
import { DEFAULT_MIX_SETTINGS } from "../runOptions";
import type { DubbingProject } from "../project";
import { DubbingScreen } from "./DubbingScreen";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  window.localStorage.clear();
});
afterEach(() => bridge.uninstall());

function show() {
  return render(
    <MemoryRouter initialEntries={["/dubbing"]}>
      <Routes>
        <Route path="/dubbing" element={<DubbingScreen />} />
        <Route path="/dubbing/:projectId" element={<p>project screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const rows = () => within(screen.getByRole("list", { name: "Dubbing projects" })).getAllByRole("listitem");

async function openDialog() {
  fireEvent.click(screen.getAllByRole("button", { name: "New dubbing" })[0]);
  return screen.findByRole("dialog", { name: "New dubbing" });
}

async function chooseVideo(language: string) {
  bridge.scriptDialog("open", ["/videos/film.mkv"]);
  bridge.answer("scan_video_file", testVideo([{ language, title: null, codec: "aac", channels: 2, default: true }]));
  fireEvent.click(button("Add videos"));
  await screen.findByLabelText("Audio track");
}

describe("the Dubbing home screen", () => {
  test("without the runtime the counts line is empty, except that a project without lines says so", async () => {
    await saveDubbingProject(dubProject({ id: "dub-a", mediaPath: "/videos/Holiday.mkv", updatedAt: 2, segments: [line("l1", 0, 1), line("l2", 1, 2)] }));
    await saveDubbingProject(dubProject({ id: "dub-b", mediaPath: "/videos/Talk.mp4", updatedAt: 1 }));
    show();
    await waitFor(() => expect(rows()).toHaveLength(2));
    const [holiday, talk] = rows();
    expect(holiday.textContent).toContain("Holiday");
    expect(holiday.textContent).toContain("English to German · 2 lines · Last edited");
    expect(within(holiday).getByTestId("project-counts").textContent).toBe("");
    expect(within(talk).getByTestId("project-counts").textContent).toBe("No lines yet: the dub reads or transcribes them when it starts");
  });

  test("an empty list offers a new dubbing", async () => {
    show();
    expect(await screen.findByText("No dubbing projects yet")).toBeTruthy();
  });

  test("the delete button is off while a run goes on and comes back once it has stopped", async () => {
    const project = dubProject({ id: "dub-run", mediaPath: "/videos/Run.mkv", segments: [line("l1", 0, 1)] });
    await saveDubbingProject(project);
    show();
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(button("Delete project").disabled).toBe(false);
    const host = new FakeDubbingHost(project);
    const loading = gate<DubbingProject | null>();
    host.override("loadProject", () => loading.promise);
    let completion: Promise<unknown> = Promise.resolve();
    act(() => {
      completion = dubbingJobs.start(project.id, host, { tts: { engine: "chatterbox", engineVersion: "1", settings: {} }, mix: DEFAULT_MIX_SETTINGS });
    });
    expect(button("Stop the run before deleting").disabled).toBe(true);
    expect(within(rows()[0]).getByText("Dubbing")).toBeTruthy();
    await act(async () => {
      dubbingJobs.stop(project.id);
      loading.open(project);
      await completion;
    });
    expect(button("Delete project").disabled).toBe(false);
  });

  test("deleting asks first and removes the project", async () => {
    await saveDubbingProject(dubProject({ id: "dub-del", mediaPath: "/videos/Old Film.mkv" }));
    show();
    await waitFor(() => expect(rows()).toHaveLength(1));
    fireEvent.click(button("Delete project"));
    const dialog = await screen.findByRole("dialog", { name: "Delete this dubbing project?" });
    expect(dialog.textContent).toContain("“Old Film”: its lines, voice samples, separated audio and spoken lines are deleted permanently.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete project" }));
    expect(await screen.findByText("No dubbing projects yet")).toBeTruthy();
    expect(await loadDubbingProject("dub-del")).toBeNull();
  });
});

describe("the New dubbing dialog", () => {
  test("the same language twice warns and keeps Create off", async () => {
    show();
    const dialog = await openDialog();
    await chooseVideo("eng");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "I have the rights and permission for this material" }));
    expect(button("Create dubbing").disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("Dub into"), { target: { value: "en" } });
    expect(within(dialog).getByText("Choose two different languages.")).toBeTruthy();
    expect(button("Create dubbing").disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Dub into"), { target: { value: "fr" } });
    fireEvent.change(screen.getByLabelText("Dialogue"), { target: { value: "subtitle" } });
    expect(button("Create dubbing").disabled).toBe(true);
  });

  test("creating saves the project, opens it, and the rights notice is not asked again", async () => {
    const view = show();
    const dialog = await openDialog();
    const notice = within(dialog).getByText("Use voices and recordings you have the right to use").closest("div")!.parentElement!;
    expect(notice.textContent).toContain("Nothing leaves this computer except the text of lines translated with AI, which goes to your own AI provider.");
    expect(notice.textContent).not.toContain("nothing leaves this computer.");
    await chooseVideo("spa");
    expect((screen.getByLabelText("Spoken language") as HTMLSelectElement).value).toBe("es");
    expect((screen.getByLabelText("Dub into") as HTMLSelectElement).value).toBe("en");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "I have the rights and permission for this material" }));
    fireEvent.click(button("Create dubbing"));
    expect(await screen.findByText("project screen")).toBeTruthy();
    expect(window.localStorage.getItem(RIGHTS_KEY)).toBe("1");
    view.unmount();
    await act(async () => settle());

    show();
    await openDialog();
    await chooseVideo("eng");
    expect(screen.queryByText("Use voices and recordings you have the right to use")).toBeNull();
    expect(button("Create dubbing").disabled).toBe(false);
  });

  test("a subtitle file that cannot be read leaves the dialog open with its message", async () => {
    show();
    const dialog = await openDialog();
    await chooseVideo("eng");
    fireEvent.change(screen.getByLabelText("Dialogue"), { target: { value: "subtitle" } });
    bridge.scriptDialog("open", ["/home/tester/empty.srt"]);
    bridge.fs.writeText("/home/tester/empty.srt", "");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add subtitles" }));
    await within(dialog).findByText("empty.srt");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "I have the rights and permission for this material" }));
    fireEvent.click(button("Create dubbing"));
    expect(await within(dialog).findByText("No subtitles found in empty.srt. Dubbing reads SubRip, WebVTT and SubStation files.")).toBeTruthy();
    expect(window.localStorage.getItem(RIGHTS_KEY)).toBeNull();
  });
});
