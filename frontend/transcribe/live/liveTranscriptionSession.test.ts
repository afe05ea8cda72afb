import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { settle, cancelledAnswer } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { DependencyStore } from "../../dependencies/store";
import { activityLog } from "../../shell/dashboard/activityLog";
import { TranscribeBackEnd } from "../testBackEnd";
import { LiveTranscriptionSession, LOW_RATE_SENTENCE, type LiveStartOptions } from "./liveTranscriptionSession";
import { describeMicrophoneError, listMicrophones } from "./microphone";
import { blocks, makeSpeech, type SpeechRecording } from "./testSpeech";

// --- A capture double: getUserMedia and an AudioContext whose capture node the test drives.

interface FakeTrack {
  stopped: boolean;
  stop(): void;
}

class FakeNode {
  connectedTo: unknown[] = [];
  connect(target: unknown) {
    this.connectedTo.push(target);
  }
  disconnect() {
    this.connectedTo = [];
  }
}

class FakeProcessor extends FakeNode {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null = null;
  constructor(readonly bufferSize: number) {
    super();
  }
}

class FakeAudioContext {
  static rate = 48000;
  static made: FakeAudioContext[] = [];
  readonly sampleRate = FakeAudioContext.rate;
  readonly destination = new FakeNode();
  readonly requested: AudioContextOptions | undefined;
  processor: FakeProcessor | null = null;
  gain: (FakeNode & { gain: { value: number } }) | null = null;
  closed = false;

  constructor(options?: AudioContextOptions) {
    this.requested = options;
    FakeAudioContext.made.push(this);
  }
  createMediaStreamSource() {
    return new FakeNode();
  }
  createScriptProcessor(size: number) {
    this.processor = new FakeProcessor(size);
    return this.processor;
  }
  createGain() {
    this.gain = Object.assign(new FakeNode(), { gain: { value: 1 } });
    return this.gain;
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

let tracks: FakeTrack[] = [];
let getUserMedia: ReturnType<typeof vi.fn>;
let devices: { kind: string; deviceId: string; label: string }[] = [];

function installCapture() {
  tracks = [];
  FakeAudioContext.made = [];
  FakeAudioContext.rate = 48000;
  getUserMedia = vi.fn(async () => {
    const track: FakeTrack = {
      stopped: false,
      stop() {
        this.stopped = true;
      },
    };
    tracks.push(track);
    return { getTracks: () => [track] };
  });
  vi.stubGlobal("AudioContext", FakeAudioContext);
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getUserMedia, enumerateDevices: async () => devices },
  });
}

function context(): FakeAudioContext {
  const last = FakeAudioContext.made.at(-1);
  if (!last) throw new Error("no audio context");
  return last;
}

/** Delivers samples through the capture node in blocks of 4096, as the audio graph does. */
function feed(samples: Float32Array) {
  const processor = context().processor;
  for (const block of blocks(samples, 4096)) processor?.onaudioprocess?.({ inputBuffer: { getChannelData: () => block } });
}

// --- The back end: phrases answered when the test says so.

interface PendingPhrase {
  args: Record<string, unknown>;
  resolve(text: string): void;
  reject(reason: unknown): void;
}

let backEnd: TranscribeBackEnd;
let pending: PendingPhrase[];
let tasks: TaskRegistry;
let engine: LiveTranscriptionSession;
let speech: SpeechRecording;

const OPTIONS: LiveStartOptions = { language: "en", model: "base", vocabulary: "  Ferrow, Quillora  ", deviceId: null };
const SENTENCES = ["Hello there, my friend.", "How are you doing today?", "The weather is lovely in the garden."];

function setUp(variant = "cpu") {
  backEnd?.bridge.uninstall();
  backEnd = new TranscribeBackEnd(variant);
  backEnd.bridge.install();
  pending = [];
  backEnd.bridge
    .answer(
      "transcribe_live_phrase",
      (args: Record<string, unknown>) =>
        new Promise((resolve, reject) => {
          pending.push({ args, resolve, reject });
        }),
    )
    .answer("cancel_live_phrase", () => {
      pending.shift()?.reject(cancelledAnswer("Live transcription stopped"));
      return true;
    });
  tasks = new TaskRegistry();
  engine = new LiveTranscriptionSession(new DependencyStore(tasks), tasks);
}

async function answerNext(text: string) {
  await settle();
  const phrase = pending.shift();
  if (!phrase) throw new Error("no phrase is being transcribed");
  phrase.resolve(text);
  await settle();
}

async function failNext(sentence: unknown) {
  await settle();
  const phrase = pending.shift();
  if (!phrase) throw new Error("no phrase is being transcribed");
  phrase.reject(sentence);
  await settle();
}

const phraseCalls = () => backEnd.bridge.callsOf("transcribe_live_phrase");

beforeAll(() => {
  speech = makeSpeech(SENTENCES, 1, 1.5);
}, 30_000);

beforeEach(() => {
  // The activity log's saves have no file system here.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  installCapture();
  setUp();
});

afterEach(async () => {
  await settle();
  backEnd.bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("LiveTranscriptionSession", () => {
  it("opens the chosen microphone with one channel and clean-up on, and captures through a silent node", async () => {
    await engine.start({ ...OPTIONS, deviceId: "mic-2" });
    expect(engine.getSnapshot().status).toBe("listening");
    expect(getUserMedia).toHaveBeenCalledWith({
      audio: { deviceId: { exact: "mic-2" }, channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: false,
    });
    const ctx = context();
    expect(ctx.requested).toEqual({ sampleRate: 16000 });
    expect(ctx.processor?.bufferSize).toBe(4096);
    expect(ctx.gain?.gain.value).toBe(0);
    expect(ctx.gain?.connectedTo).toEqual([ctx.destination]);
    expect([...tasks.getTasks()]).toEqual([["live-transcription", { label: "Live transcription from the microphone", onCancel: expect.any(Function) }]]);
  });

  it("sends phrases one at a time, in order, with the vocabulary trimmed, and collects them on the timeline", async () => {
    await engine.start(OPTIONS);
    feed(speech.samples);
    await settle();
    expect(phraseCalls()).toHaveLength(1);
    expect(engine.getSnapshot().waiting).toBe(3);
    for (const [index, text] of [" Hello there, my friend. ", "How are you doing today?", "The weather is lovely."].entries()) {
      expect(phraseCalls()).toHaveLength(index + 1);
      await answerNext(text);
    }
    expect(phraseCalls()).toHaveLength(3);
    const first = phraseCalls()[0];
    expect(first).toMatchObject({ language: "en", model: "base", use_gpu: false, initial_prompt: "Ferrow, Quillora" });
    expect(String(first.audio_hex)).toMatch(/^([0-9a-f]{4})+$/);
    const { segments, waiting } = engine.getSnapshot();
    expect(waiting).toBe(0);
    expect(segments.map((s) => s.text)).toEqual(["Hello there, my friend.", "How are you doing today?", "The weather is lovely."]);
    segments.forEach((segment, index) => {
      expect(segment.id).toMatch(/^live-/);
      expect(segment.start).toBeGreaterThanOrEqual(speech.spans[index].start - 0.32);
      expect(segment.end).toBeLessThanOrEqual(speech.spans[index].end + 0.22);
      expect(String(phraseCalls()[index].audio_hex).length).toBe(Math.round((segment.end - segment.start) * 16000) * 4);
    });
    expect(engine.getSnapshot().seconds).toBeCloseTo(speech.samples.length / 48000, 1);
  });

  it("leaves the vocabulary out when it is blank, and asks for the GPU with a GPU build", async () => {
    setUp("vulkan");
    await engine.start({ ...OPTIONS, vocabulary: "   " });
    feed(speech.samples.slice(0, 48000 * 4));
    await settle();
    expect(phraseCalls()[0]).not.toHaveProperty("initial_prompt");
    expect(phraseCalls()[0].use_gpu).toBe(true);
  });

  it("goes on after one failure, stops with the second failure in a row, and a success resets the count", async () => {
    await engine.start(OPTIONS);
    feed(speech.samples);
    await failNext("Transcription failed.\nStderr: bad");
    await answerNext("How are you?");
    await failNext("Whisper took too long to answer.");
    expect(engine.getSnapshot()).toMatchObject({ status: "listening", error: null });
    feed(speech.samples);
    await failNext("Transcription failed.\nStderr: again");
    await settle();
    expect(engine.getSnapshot()).toMatchObject({ status: "idle", error: "Transcription failed.\nStderr: again", waiting: 0 });
    expect(backEnd.bridge.callsOf("cancel_live_phrase")).toHaveLength(1);
    expect(tracks.every((track) => track.stopped)).toBe(true);
    expect(context().closed).toBe(true);
    expect(tasks.getTasks().size).toBe(0);
  });

  it("stops at once when Whisper is busy transcribing a file", async () => {
    await engine.start(OPTIONS);
    feed(speech.samples);
    await failNext("Whisper is busy transcribing a file. Start live transcription again once it has finished.");
    await settle();
    expect(engine.getSnapshot()).toMatchObject({
      status: "idle",
      error: "Whisper is busy transcribing a file. Start live transcription again once it has finished.",
    });
    expect(phraseCalls()).toHaveLength(1);
  });

  it("never shows a stopped phrase as an error", async () => {
    await engine.start(OPTIONS);
    feed(speech.samples);
    await failNext(cancelledAnswer("Live transcription stopped"));
    await failNext(cancelledAnswer("Live transcription stopped"));
    expect(engine.getSnapshot()).toMatchObject({ status: "listening", error: null });
  });

  it("transcribes the tail when stopped with finish, and records counts but no text", async () => {
    const before = activityLog.getEvents().length;
    await engine.start(OPTIONS);
    // The last sentence is still being said when Stop is pressed.
    feed(speech.samples.slice(0, Math.round(48000 * (speech.spans[2].start + 1))));
    await answerNext("Hello there, my friend.");
    await answerNext("How are you doing today?");
    const stopped = engine.stop();
    expect(engine.getSnapshot().status).toBe("finishing");
    expect(tracks[0].stopped).toBe(true);
    await answerNext("The weather");
    await stopped;
    expect(phraseCalls()).toHaveLength(3);
    expect(engine.getSnapshot()).toMatchObject({ status: "idle", waiting: 0 });
    expect(engine.getSnapshot().segments.map((s) => s.text)).toEqual(["Hello there, my friend.", "How are you doing today?", "The weather"]);
    expect(tasks.getTasks().size).toBe(0);
    const recorded = activityLog.getEvents().slice(before);
    expect(recorded).toHaveLength(1);
    expect(recorded[0]).toMatchObject({ kind: "transcribe", cues: 3, language: "en", model: "base" });
    expect(recorded[0].seconds).toBeCloseTo(speech.spans[2].start + 1, 1);
    expect(JSON.stringify(recorded[0])).not.toMatch(/Hello|weather|friend/);
  });

  it("the registry's cancel action drops the tail and the phrase in progress, and cancels it in the back end", async () => {
    await engine.start(OPTIONS);
    feed(speech.samples.slice(0, Math.round(48000 * (speech.spans[1].start + 1))));
    await settle();
    expect(pending).toHaveLength(1);
    await tasks.getTasks().get("live-transcription")?.onCancel?.();
    await settle();
    expect(backEnd.bridge.callsOf("cancel_live_phrase")).toHaveLength(1);
    expect(phraseCalls()).toHaveLength(1);
    expect(engine.getSnapshot()).toMatchObject({ status: "idle", segments: [], error: null, waiting: 0 });
  });

  it("continues the timeline in a second session and starts it at 0 again after clear", async () => {
    const firstPart = speech.samples.slice(0, Math.round(48000 * (speech.spans[0].end + 1.2)));
    await engine.start(OPTIONS);
    feed(firstPart);
    await answerNext("Hello there.");
    await engine.stop();
    const firstLength = firstPart.length / 48000;
    expect(engine.getSnapshot().seconds).toBeCloseTo(firstLength, 3);

    await engine.start(OPTIONS);
    feed(firstPart);
    await answerNext("Hello again.");
    await engine.stop();
    const [one, two] = engine.getSnapshot().segments;
    expect(two.start - one.start).toBeCloseTo(firstLength, 2);

    // The panel hands the method over as a button's handler.
    const { clear } = engine;
    clear();
    expect(engine.getSnapshot()).toMatchObject({ segments: [], seconds: 0 });
    await engine.start(OPTIONS);
    feed(firstPart);
    await answerNext("Hello once more.");
    await engine.stop();
    expect(engine.getSnapshot().segments[0].start).toBeCloseTo(one.start, 3);
  });

  it("refuses a context below 16 kHz and lets go of the microphone", async () => {
    FakeAudioContext.rate = 8000;
    await engine.start(OPTIONS);
    expect(engine.getSnapshot()).toMatchObject({ status: "idle", error: LOW_RATE_SENTENCE });
    expect(tracks[0].stopped).toBe(true);
    expect(context().closed).toBe(true);
    expect(tasks.getTasks().size).toBe(0);
    const { dismissError } = engine;
    dismissError();
    expect(engine.getSnapshot().error).toBeNull();
  });

  it("says why the microphone would not open", async () => {
    getUserMedia.mockRejectedValueOnce(Object.assign(new Error("Permission denied"), { name: "NotAllowedError" }));
    await engine.start(OPTIONS);
    expect(engine.getSnapshot()).toMatchObject({ status: "idle", error: expect.stringMatching(/^Microphone access was blocked\./) });
    expect(FakeAudioContext.made).toHaveLength(0);
  });
});

describe("describeMicrophoneError", () => {
  const blocked =
    "Microphone access was blocked. Allow this app to use the microphone in your system settings (Windows: Privacy & security → Microphone), then try again.";
  const missing = "No microphone was found. Connect one, or choose another in the list.";
  const busy = "The microphone could not be opened. Another app may be using it exclusively.";
  it.each([
    ["NotAllowedError", blocked],
    ["SecurityError", blocked],
    ["PermissionDeniedError", blocked],
    ["NotFoundError", missing],
    ["DevicesNotFoundError", missing],
    ["OverconstrainedError", missing],
    ["NotReadableError", busy],
    ["AbortError", busy],
    ["TypeError", "the web view's own words"],
  ])("%s", (name, sentence) => {
    expect(describeMicrophoneError(Object.assign(new Error("the web view's own words"), { name }))).toBe(sentence);
  });
});

describe("listMicrophones", () => {
  it("lists inputs by their own ids, numbering those without a name", async () => {
    devices = [
      { kind: "audioinput", deviceId: "default", label: "Default" },
      { kind: "audioinput", deviceId: "communications", label: "Communications" },
      { kind: "audioinput", deviceId: "", label: "" },
      { kind: "audioinput", deviceId: "a1", label: "USB Microphone" },
      { kind: "videoinput", deviceId: "v1", label: "Camera" },
      { kind: "audioinput", deviceId: "a2", label: "" },
    ];
    expect(await listMicrophones()).toEqual([
      { value: "a1", label: "USB Microphone" },
      { value: "a2", label: "Microphone 2" },
    ]);
  });

  it("gives an empty list when the web view refuses", async () => {
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { enumerateDevices: () => Promise.reject(new Error("no")) } });
    expect(await listMicrophones()).toEqual([]);
  });
});
