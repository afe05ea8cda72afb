// The YouTube Transcript screen against a MockBridge back end: the real session, dependency
// store, task registry, subtitle reader and writer, with the commands answered here.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { activityLog } from "../../shell/dashboard/activityLog";
import { taskRegistry } from "../../shell/taskRegistry";
import { dependencyStore } from "../../dependencies/store";
import { YouTubeTranscriptScreen } from "./YouTubeTranscriptScreen";
import type { CaptionTrack, YoutubeVideo } from "./youtubeCommands";

const bridge = new MockBridge();
const LINK = "https://youtu.be/dQw4w9WgXcQ";
const TEMP = `${bridge.dirs.appData}/temp`;
const AUDIO = `${TEMP}/youtube_audio_dQw4w9WgXcQ/dQw4w9WgXcQ.webm`;

const manual = (lang: string, name = ""): CaptionTrack => ({ lang, name, auto: false });
const automatic = (lang: string, name = ""): CaptionTrack => ({ lang, name, auto: true });

function video(change: Partial<YoutubeVideo> = {}): YoutubeVideo {
  return {
    id: "dQw4w9WgXcQ",
    title: "A talk: part 1",
    uploader: "Some Channel",
    duration: 125,
    thumbnail: "",
    webpageUrl: "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
    language: "",
    liveStatus: "",
    isMusic: false,
    tracks: [],
    ...change,
  };
}

/** SRT text of cues (start seconds, text), each two seconds long. */
function srt(cues: [number, string][]): string {
  const time = (s: number) => `${String(Math.floor(s / 3600)).padStart(2, "0")}:${String(Math.floor((s % 3600) / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")},000`;
  return cues.map(([start, text], i) => `${i + 1}\n${time(start)} --> ${time(start + 2)}\n${text}\n`).join("\n");
}

const CAPTIONS = srt([
  [5, "Hello and welcome."],
  [7, "Today we talk about  bridges."],
  [9, "They carry roads."],
]);

type Tool = "ytdlp" | "whisper" | "ffmpeg" | "ffprobe";
const tool = (name: string, installed: boolean) => ({ name, installed, supported: true, version: installed ? "1" : null, path: null, variant: null, update: null });

/** The installed tools and models as the back end reports them; the store reads them again. */
async function installedTools(tools: readonly Tool[], models: readonly string[] = ["base"]) {
  const status = Object.fromEntries((["ytdlp", "whisper", "ffmpeg", "ffprobe"] as const).map((id) => [id, tool(id, tools.includes(id))]));
  bridge.answer("check_all_dependencies_fast", status).answer("check_all_dependencies_detailed", status).answer("list_installed_models", [...models]);
  await act(async () => {
    await dependencyStore.refreshInstalled();
    await dependencyStore.refreshModels();
  });
}

const ALL_TOOLS: Tool[] = ["ytdlp", "whisper", "ffmpeg", "ffprobe"];

function Editor() {
  return <div data-testid="editor">{JSON.stringify(useLocation().state)}</div>;
}

function showScreen() {
  return render(
    <MemoryRouter initialEntries={["/youtube"]}>
      <Routes>
        <Route path="/youtube" element={<YouTubeTranscriptScreen />} />
        <Route path="/edit" element={<Editor />} />
      </Routes>
    </MemoryRouter>,
  );
}

async function flush() {
  await act(async () => settle());
}

const linkField = () => screen.getByRole("textbox", { name: "YouTube link" }) as HTMLInputElement;
const status = () => screen.getByTestId("footer-status").textContent;
const rows = () => screen.queryAllByTestId("transcript-row").map((row) => row.textContent);
const select = (name: string) => screen.getByRole("combobox", { name }) as HTMLSelectElement;
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const errorCard = () => screen.queryAllByRole("alert").map((alert) => alert.textContent);

async function pasteAndGet(link = LINK) {
  fireEvent.change(linkField(), { target: { value: link } });
  await act(async () => {
    fireEvent.click(button(/get transcript/i));
    await settle();
  });
}

async function click(name: string | RegExp) {
  await act(async () => {
    fireEvent.click(button(name));
    await settle();
  });
}

async function chooseSource(value: string) {
  await act(async () => {
    fireEvent.change(select("Transcript source"), { target: { value } });
    await settle();
  });
}

/** `transcribe_video` writes the given SRT beside the audio and answers its path. */
function whisperWrites(text: string) {
  bridge.answer("transcribe_video", (args: Record<string, unknown>) => {
    const output = String(args.video_path).replace(/\.[^.]+$/, ".srt");
    bridge.fs.seed(output, text);
    return output;
  });
}

beforeAll(() => {
  bridge.install();
});
afterAll(() => bridge.uninstall());
beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  window.localStorage.setItem("transcriptionLanguage", "en");
  bridge.answer("youtube_fetch_transcript", CAPTIONS).answer("youtube_download_audio", AUDIO);
  whisperWrites(srt([[1, "Spoken words."], [3, "More of them."]]));
  await installedTools(ALL_TOOLS);
  bridge.calls.length = 0;
  bridge.dialogsShown.length = 0;
  bridge.opened.length = 0;
});
afterEach(async () => {
  await act(async () => bridge.clock.advance(5_000));
});

describe("getting captions", () => {
  test("a manual track in the user's language is fetched and shown as lines", async () => {
    window.localStorage.setItem("transcriptionLanguage", "de");
    bridge.answer("youtube_probe", video({ tracks: [automatic("de"), manual("de"), manual("en")] }));
    showScreen();
    await flush();
    expect(screen.getByText("Paste a YouTube link")).toBeTruthy();
    expect(status()).toBe("No transcript loaded");

    await pasteAndGet(`  ${LINK} `);
    expect(bridge.callsOf("youtube_probe")).toEqual([{ url: LINK }]);
    expect(bridge.callsOf("youtube_fetch_transcript")).toEqual([{ url: LINK, lang: "de", auto: false }]);
    expect(rows()).toEqual(["0:05Hello and welcome.", "0:07Today we talk about bridges.", "0:09They carry roads."]);
    expect(select("Transcript layout").value).toBe("lines");
    expect(select("Transcript source").value).toBe("de");
    expect(status()).toBe("3 lines ready");
    const card = within(screen.getByTestId("youtube-video"));
    expect(card.getByText("A talk: part 1")).toBeTruthy();
    expect(card.getByText("Some Channel · 2:05")).toBeTruthy();
    expect(card.getByText("3 lines")).toBeTruthy();
    expect(card.getByText("3 tracks available")).toBeTruthy();
    expect(activityLog.getEvents().at(-1)).toMatchObject({ kind: "youtube", cues: 3, seconds: 6, language: "de" });
  });

  test("only automatic English captions with the setting de are fetched and shown as paragraphs", async () => {
    window.localStorage.setItem("transcriptionLanguage", "de");
    bridge.answer("youtube_probe", video({ tracks: [automatic("en")] }));
    showScreen();
    await pasteAndGet();
    expect(bridge.callsOf("youtube_fetch_transcript")).toEqual([{ url: LINK, lang: "en", auto: true }]);
    expect(select("Transcript layout").value).toBe("paragraphs");
    expect(rows()).toEqual(["0:05Hello and welcome. Today we talk about bridges. They carry roads."]);
    expect(screen.getByRole("option", { name: "English (auto-generated)" })).toBeTruthy();
  });

  test("a video without captions shows the card and fetches nothing until asked", async () => {
    bridge.answer("youtube_probe", video());
    showScreen();
    await pasteAndGet();
    expect(screen.getByText("This video has no captions")).toBeTruthy();
    expect(bridge.callsOf("youtube_fetch_transcript")).toEqual([]);
    expect(bridge.callsOf("youtube_download_audio")).toEqual([]);
    expect(status()).toBe("No transcript loaded");
    expect(select("Transcript source").value).toBe("");
  });

  test("picking another track fetches it from the probed link, not the field's new text", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en"), manual("fr", "Français")] }));
    showScreen();
    await pasteAndGet();
    fireEvent.change(linkField(), { target: { value: "something else" } });
    // A track that yt-dlp had only as WebVTT comes back as that text.
    bridge.answer("youtube_fetch_transcript", "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nBonjour.\n");
    await chooseSource("fr");
    expect(bridge.callsOf("youtube_fetch_transcript").at(-1)).toEqual({ url: LINK, lang: "fr", auto: false });
    expect(rows()).toEqual(["0:01Bonjour."]);
  });

  test("a failed probe shows its sentence in the error card, which can be dismissed", async () => {
    bridge.fail("youtube_probe", "This video is private.");
    showScreen();
    await pasteAndGet();
    expect(errorCard()).toEqual([expect.stringContaining("Could not get that transcriptThis video is private.")]);
    expect(status()).toBe("No transcript loaded");
    expect(screen.getByText("Paste a YouTube link")).toBeTruthy();
    await click("Dismiss");
    expect(errorCard()).toEqual([]);
  });

  test("a failed caption fetch shows its sentence and no rows", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    bridge.fail("youtube_fetch_transcript", "YouTube did not return that caption track. Try another language.");
    showScreen();
    await pasteAndGet();
    expect(errorCard()).toEqual([expect.stringContaining("YouTube did not return that caption track.")]);
    expect(rows()).toEqual([]);
  });

  test("Enter in the link field while working does nothing", async () => {
    let answer: (value: YoutubeVideo) => void = () => undefined;
    bridge.answer("youtube_probe", () => new Promise((resolve) => (answer = resolve)));
    showScreen();
    fireEvent.change(linkField(), { target: { value: LINK } });
    await act(async () => {
      fireEvent.keyDown(linkField(), { key: "Enter" });
      await settle();
    });
    expect(button("Working…")).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(linkField(), { key: "Enter" });
      fireEvent.keyDown(linkField(), { key: "Enter" });
      await settle();
    });
    expect(bridge.callsOf("youtube_probe")).toHaveLength(1);
    expect(taskRegistry.getTasks().get(`youtube:probe:${LINK}`)?.label).toBe("Looking up YouTube video");
    await act(async () => {
      answer(video({ tracks: [manual("en")] }));
      await settle();
    });
    expect(rows()).toHaveLength(3);
    expect(taskRegistry.getTasks().has(`youtube:probe:${LINK}`)).toBe(false);
  });

  test("progress events set the status while working; the end event clears it", async () => {
    let answer: (value: YoutubeVideo) => void = () => undefined;
    bridge.answer("youtube_probe", () => new Promise((resolve) => (answer = resolve)));
    showScreen();
    await pasteAndGet();
    expect(status()).toBe("Working…");
    await act(async () => bridge.emit("youtube-progress", { status: "probing", message: "Looking up video…", percentage: 10 }));
    expect(status()).toBe("Looking up video…");
    expect(screen.getByRole("progressbar")).toBeTruthy();
    await act(async () => bridge.emit("youtube-progress", { status: "completed", message: "Video found", percentage: 100 }));
    expect(status()).toBe("Working…");
    await act(async () => {
      answer(video());
      await settle();
    });
  });
});

describe("installing yt-dlp first", () => {
  test("a missing yt-dlp is installed with its message shown, then the link is probed", async () => {
    await installedTools(["whisper", "ffmpeg", "ffprobe"]);
    let finish: () => void = () => undefined;
    bridge.answer("download_ytdlp", () => new Promise<string>((resolve) => (finish = () => resolve("yt-dlp installed successfully"))));
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    showScreen();
    await flush();
    expect(screen.getByText("First run downloads a helper")).toBeTruthy();
    const card = screen.getByText("First run downloads a helper").parentElement;
    expect(card?.textContent).toContain("a one-time download of about 35\u00a0MB. You can get it now");
    expect(button("Install & get transcript")).toBeTruthy();

    await pasteAndGet();
    expect(status()).toBe("Installing yt-dlp (about 35\u00a0MB, one time)…");
    expect(button("Installing…")).toBeTruthy();
    expect(bridge.callsOf("youtube_probe")).toEqual([]);

    const ready = Object.fromEntries(ALL_TOOLS.map((id) => [id, tool(id, true)]));
    bridge.answer("check_all_dependencies_detailed", ready);
    await act(async () => {
      finish();
      await settle();
    });
    expect(bridge.callsOf("download_ytdlp")).toHaveLength(1);
    expect(bridge.callsOf("youtube_probe")).toEqual([{ url: LINK }]);
    expect(rows()).toHaveLength(3);
    expect(screen.queryByText("First run downloads a helper")).toBeNull();
  });

  test("a failed install shows its message and probes nothing", async () => {
    await installedTools(["whisper", "ffmpeg", "ffprobe"]);
    bridge.fail("download_ytdlp", "The download server answered 503");
    showScreen();
    await pasteAndGet();
    expect(errorCard()).toEqual([expect.stringContaining("Install failed: The download server answered 503")]);
    expect(bridge.callsOf("youtube_probe")).toEqual([]);
    expect(button("Install & get transcript")).toBeTruthy();
    // The first-run card repeats the failed download's message.
    expect(screen.getAllByText("Install failed: The download server answered 503")).toHaveLength(2);
    dependencyStore.dismissProgress("ytdlp");
  });
});

describe("transcribing the audio", () => {
  test("a video without captions is transcribed in the saved language, shown as lines and saved as .en.srt", async () => {
    bridge.answer("youtube_probe", video());
    showScreen();
    await pasteAndGet();
    fireEvent.change(linkField(), { target: { value: "https://youtu.be/zzzzzzzzzzz" } });
    await click("Transcribe audio");
    expect(bridge.callsOf("youtube_download_audio")).toEqual([{ url: LINK }]);
    expect(bridge.callsOf("transcribe_video")).toEqual([expect.objectContaining({ video_path: AUDIO, language: "en", model: "base", initial_prompt: "", parallel_jobs: 1 })]);
    expect(rows()).toEqual(["0:01Spoken words.", "0:03More of them."]);
    expect(select("Transcript source").value).toBe("__whisper__");
    expect(screen.getByRole("option", { name: "AI transcription (Whisper · English)" })).toBeTruthy();

    bridge.scriptDialog("save", null);
    await click("Save");
    expect(bridge.dialogsShown.at(-1)?.args).toMatchObject({
      title: "Save transcript",
      defaultPath: "A talk part 1.en.srt",
      filters: [
        { name: "SubRip", extensions: ["srt"] },
        { name: "WebVTT", extensions: ["vtt"] },
        { name: "Plain text", extensions: ["txt"] },
      ],
    });
  });

  test("the saved model is used when installed, else base", async () => {
    await installedTools(ALL_TOOLS, ["tiny", "base", "small"]);
    window.localStorage.setItem("transcriptionModel", "small");
    bridge.answer("youtube_probe", video());
    // Whisper hears nothing, so the no-captions card stays for the second try.
    whisperWrites("");
    showScreen();
    await pasteAndGet();
    await click("Transcribe audio");
    window.localStorage.setItem("transcriptionModel", "large");
    await click("Transcribe audio");
    expect(bridge.callsOf("transcribe_video").map((args) => args.model)).toEqual(["small", "base"]);
  });

  test("a looped Whisper result shows the two-part sentence and keeps the earlier rows", async () => {
    bridge.answer("youtube_probe", video({ isMusic: true, tracks: [manual("en")] }));
    whisperWrites(srt(Array.from({ length: 8 }, (_, i) => [i * 2, i % 2 === 0 ? "Na na na" : "na  NA na"] as [number, string])));
    showScreen();
    await pasteAndGet();
    expect(screen.getByText("This is a music video")).toBeTruthy();
    await chooseSource("__whisper__");
    expect(bridge.callsOf("transcribe_video")).toHaveLength(1);
    expect(errorCard()).toEqual([
      expect.stringContaining(
        "Whisper got stuck repeating the same line, which means it could not follow the audio. This is usual for music and heavily scored video. Pick one of the video's own caption tracks instead — they will be far better here.",
      ),
    ]);
    expect(rows()).toEqual(["0:05Hello and welcome.", "0:07Today we talk about bridges.", "0:09They carry roads."]);
    expect(select("Transcript source").value).toBe("en");
  });

  test("Whisper hearing nothing in a video without captions says so", async () => {
    bridge.answer("youtube_probe", video());
    whisperWrites("");
    showScreen();
    await pasteAndGet();
    await click("Transcribe audio");
    expect(errorCard()).toEqual([
      expect.stringContaining("Whisper found no speech in this audio. This is usual for music and heavily scored video, where there is no clear speech to recognise."),
    ]);
    expect(rows()).toEqual([]);
  });

  test.each([
    { name: "an upcoming premiere", liveStatus: "is_upcoming", card: "This video has not premiered yet", sentence: "This video has not premiered yet, so there is no audio to transcribe." },
    {
      name: "a live stream",
      liveStatus: "is_live",
      card: "This is a live stream",
      sentence: "This is a live stream, so there is no finished audio to transcribe. Try again once the stream has ended.",
    },
  ])("$name is refused before anything is downloaded", async ({ liveStatus, card, sentence }) => {
    bridge.answer("youtube_probe", video({ liveStatus }));
    showScreen();
    await pasteAndGet();
    expect(screen.getByText(card)).toBeTruthy();
    await click("Transcribe audio");
    expect(errorCard()).toEqual([expect.stringContaining(sentence)]);
    expect(bridge.callsOf("youtube_download_audio")).toEqual([]);
  });

  test.each([
    { name: "no Whisper", tools: ["ytdlp", "ffmpeg", "ffprobe"] as Tool[], models: ["base"], sentence: "Transcribing audio needs Whisper and FFmpeg. Install them from Settings → Dependencies." },
    { name: "no FFmpeg", tools: ["ytdlp", "whisper"] as Tool[], models: ["base"], sentence: "Transcribing audio needs Whisper and FFmpeg. Install them from Settings → Dependencies." },
    {
      name: "no Whisper model",
      tools: ALL_TOOLS,
      models: ["parakeet", "silero-vad"],
      sentence: "No Whisper model is installed yet. Download one from Settings → Speech Engines, then try again.",
    },
  ])("$name is refused before anything is downloaded", async ({ tools, models, sentence }) => {
    await installedTools(tools, models);
    bridge.answer("youtube_probe", video());
    showScreen();
    await pasteAndGet();
    await click("Transcribe audio");
    expect(errorCard()).toEqual([expect.stringContaining(sentence)]);
    expect(bridge.callsOf("youtube_download_audio")).toEqual([]);
  });

  test("a failed download shows its sentence and keeps the shown rows", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    bridge.fail("youtube_download_audio", "The audio download produced no file. The video may be live, private or unavailable.");
    showScreen();
    await pasteAndGet();
    await chooseSource("__whisper__");
    expect(errorCard()).toEqual([expect.stringContaining("The audio download produced no file.")]);
    expect(rows()).toHaveLength(3);
    expect(bridge.callsOf("transcribe_video")).toEqual([]);
  });
});

describe("copying, saving and opening", () => {
  test("Copy in lines for a two-hour video writes the time with hours in square brackets", async () => {
    bridge.answer("youtube_probe", video({ duration: 7200, tracks: [manual("en")] }));
    showScreen();
    await pasteAndGet();
    expect(screen.getByText("This is a long video")).toBeTruthy();
    expect(screen.getByText(/Transcribing 2:00:00 of audio with Whisper, though, can take hours/)).toBeTruthy();
    await click("Copy");
    expect(bridge.clipboard).toBe("[0:00:05] Hello and welcome.\n[0:00:07] Today we talk about bridges.\n[0:00:09] They carry roads.");
    expect(button("Copied")).toBeTruthy();
    await act(async () => bridge.clock.advance(1_799));
    expect(button("Copied")).toBeTruthy();
    await act(async () => bridge.clock.advance(1));
    expect(button("Copy")).toBeTruthy();

    // A second copy keeps "Copied" for its own full time.
    await click("Copy");
    await act(async () => bridge.clock.advance(1_000));
    await click("Copied");
    await act(async () => bridge.clock.advance(1_000));
    expect(button("Copied")).toBeTruthy();
    await act(async () => bridge.clock.advance(800));
    expect(button("Copy")).toBeTruthy();
  });

  test("a failed copy shows the error box", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    bridge.fail("host:clipboard.writeText", "The clipboard is not available");
    showScreen();
    await pasteAndGet();
    await click("Copy");
    expect(bridge.dialogsShown.at(-1)).toEqual({ kind: "message", args: { text: "The clipboard is not available", title: "Could not copy the transcript", kind: "error" } });
    expect(button("Copy")).toBeTruthy();
  });

  test("Save writes SRT by default, plain text for .txt, and names the track's language", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("pt-BR")] }));
    showScreen();
    await pasteAndGet();
    bridge.scriptDialog("save", "/home/tester/talk.pt.srt");
    await click("Save");
    expect(bridge.dialogsShown.at(-1)?.args.defaultPath).toBe("A talk part 1.pt.srt");
    expect(bridge.fs.text("/home/tester/talk.pt.srt")).toContain("00:00:05,000 --> 00:00:07,000\nHello and welcome.");

    await act(async () => {
      fireEvent.change(select("Transcript layout"), { target: { value: "paragraphs" } });
      await settle();
    });
    bridge.scriptDialog("save", "/home/tester/talk.txt");
    await click("Save");
    expect(bridge.fs.text("/home/tester/talk.txt")).toBe("Hello and welcome. Today we talk about bridges. They carry roads.");
  });

  test("a failed save shows the error box", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    showScreen();
    await pasteAndGet();
    bridge.scriptDialog("save", "/nowhere/talk.srt");
    await click("Save");
    expect(bridge.dialogsShown.at(-1)).toMatchObject({ kind: "message", args: { title: "Could not save the transcript", kind: "error" } });
  });

  test("Open in Editor saves first and opens the saved file with its entries", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    showScreen();
    await pasteAndGet();
    bridge.scriptDialog("save", null);
    await click("Open in Editor");
    expect(screen.queryByTestId("editor")).toBeNull();

    bridge.scriptDialog("save", "/home/tester/talk.srt");
    await click("Open in Editor");
    const state = JSON.parse(screen.getByTestId("editor").textContent ?? "null");
    expect(state.subtitleFile).toBe("/home/tester/talk.srt");
    expect(state.videoFile.info).toMatchObject({ path: "/home/tester/talk.srt", filename: "talk.srt", format: "subtitle-only", duration: 12 });
    expect(state.subtitles.map((entry: { text: string }) => entry.text)).toEqual(["Hello and welcome.", "Today we talk about bridges.", "They carry roads."]);
  });

  test("a timestamp opens the video at that second in the browser", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    showScreen();
    await pasteAndGet();
    const [, second] = screen.getAllByTitle("Open at this point on YouTube");
    await act(async () => {
      fireEvent.click(second);
      await settle();
    });
    expect(bridge.opened).toEqual(["https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=7s"]);
  });

  test("plain text has no timestamp buttons", async () => {
    bridge.answer("youtube_probe", video({ tracks: [manual("en")] }));
    showScreen();
    await pasteAndGet();
    await act(async () => {
      fireEvent.change(select("Transcript layout"), { target: { value: "text" } });
      await settle();
    });
    expect(screen.queryAllByTitle("Open at this point on YouTube")).toEqual([]);
    expect(rows()).toEqual(["Hello and welcome. Today we talk about bridges. They carry roads."]);
  });
});
