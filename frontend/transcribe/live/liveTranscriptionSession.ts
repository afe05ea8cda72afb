// The live transcription engine: the microphone captured in the web view, brought to 16 kHz,
// cut into phrases at pauses, each phrase sent to `transcribe_live_phrase` strictly one after
// another, and the recognised phrases collected on one timeline. One object for the whole
// page: a session goes on, and its text stays, while the user visits other screens.
import { isGpuWhisperVariant } from "../../shell/settings/generalSettings";
import { effectiveWhisperVariant } from "../../dependencies/whisperBuild";
import { dependencyStore, type DependencyStore } from "../../dependencies/store";
import { commands } from "../../shell/commands";
import { createStore } from "../../shell/store";
import { taskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import { taskNames } from "../../shell/taskNames";
import { recordLiveTranscription } from "../../shell/dashboard/activityRecorders";
import { randomId } from "../../workflows/model/ids";
import { Downsampler, TARGET_RATE } from "./downsampler";
import { PhraseSegmenter, type Phrase } from "./phraseSegmenter";
import { pcm16Hex } from "./pcmHex";
import { describeMicrophoneError } from "./microphone";

export type LiveStatus = "idle" | "starting" | "listening" | "finishing";

export interface LiveSegment {
  id: string;
  /** Seconds on the transcript's timeline. */
  start: number;
  end: number;
  text: string;
}

export interface LiveState {
  status: LiveStatus;
  segments: readonly LiveSegment[];
  /** The input level for the meter, 0 … 1. */
  level: number;
  /** Phrases sent and not yet answered. */
  waiting: number;
  /** Length of the transcript's timeline so far. */
  seconds: number;
  error: string | null;
}

export interface LiveStartOptions {
  language: string;
  model: string;
  vocabulary: string;
  deviceId: string | null;
}

export const LOW_RATE_SENTENCE = "The microphone records below 16 kHz, which Whisper cannot read. Choose another microphone.";
/** The answer of a phrase that was stopped: not an error. */
export const PHRASE_STOPPED = "Live transcription stopped";
/** A file transcription holds Whisper: the session stops at once. */
export const WHISPER_BUSY = "Whisper is busy transcribing a file";

const CAPTURE_BLOCK = 4096;
const FAILURES_THAT_STOP = 2;

interface Session {
  stream: MediaStream;
  context: AudioContext;
  source: MediaStreamAudioSourceNode;
  processor: ScriptProcessorNode;
  gain: GainNode;
  downsampler: Downsampler;
  segmenter: PhraseSegmenter;
  /** Where this session starts on the timeline. */
  offset: number;
  options: LiveStartOptions;
  useGpu: boolean;
  /** The last queued recognition; never rejects. */
  chain: Promise<void>;
  abandoned: boolean;
  failures: number;
  recognised: number;
}

const INITIAL_STATE: LiveState = { status: "idle", segments: [], level: 0, waiting: 0, seconds: 0, error: null };

type AudioContextClass = new (options?: AudioContextOptions) => AudioContext;

function audioContextClass(): AudioContextClass {
  const scope = globalThis as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  const found = scope.AudioContext ?? scope.webkitAudioContext;
  if (!found) throw new Error("This web view cannot record sound.");
  return found;
}

function openMicrophone(deviceId: string | null): Promise<MediaStream> {
  return navigator.mediaDevices.getUserMedia({
    audio: {
      ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
      channelCount: 1,
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
    },
    video: false,
  });
}

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

function closeQuietly(context: AudioContext | null): void {
  if (!context) return;
  try {
    void context.close().catch(() => undefined);
  } catch {
    // Already closed.
  }
}

function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export class LiveTranscriptionSession {
  constructor(
    private readonly dependencies: DependencyStore = dependencyStore,
    private readonly tasks: TaskRegistry = taskRegistry,
  ) {}

  private readonly store = createStore<LiveState>(INITIAL_STATE);
  private offset = 0;
  private current: Session | null = null;
  private stopping: Promise<void> | null = null;

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);
  getSnapshot = (): LiveState => this.store.getSnapshot();

  private update(change: Partial<LiveState>): void {
    this.store.set({ ...this.store.getSnapshot(), ...change });
  }

  /** Opens the microphone and starts listening; a failure leaves the session idle with its sentence. */
  async start(options: LiveStartOptions): Promise<void> {
    if (this.getSnapshot().status !== "idle") return;
    this.update({ status: "starting", error: null, level: 0, waiting: 0 });
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    try {
      const useGpu = isGpuWhisperVariant(await effectiveWhisperVariant(this.dependencies));
      stream = await openMicrophone(options.deviceId);
      const AudioContextType = audioContextClass();
      context = new AudioContextType({ sampleRate: TARGET_RATE });
      if (context.sampleRate < TARGET_RATE) throw new Error(LOW_RATE_SENTENCE);
      await context.resume();
      const session = this.connect(stream, context, options, useGpu);
      this.current = session;
      const task = taskNames.liveTranscription();
      this.tasks.begin(task.key, task.label, () => this.stop({ finish: false }));
      this.update({ status: "listening" });
    } catch (error) {
      // A microphone that was opened must not stay on without a session that could stop it.
      stopTracks(stream);
      closeQuietly(context);
      this.update({ status: "idle", error: describeMicrophoneError(error) });
    }
  }

  /** Microphone → capture node → silent gain → output: the capture runs without playing anything. */
  private connect(stream: MediaStream, context: AudioContext, options: LiveStartOptions, useGpu: boolean): Session {
    const source = context.createMediaStreamSource(stream);
    const processor = context.createScriptProcessor(CAPTURE_BLOCK, 1, 1);
    const gain = context.createGain();
    gain.gain.value = 0;
    source.connect(processor);
    processor.connect(gain);
    gain.connect(context.destination);
    const session: Session = {
      stream,
      context,
      source,
      processor,
      gain,
      downsampler: new Downsampler(context.sampleRate, TARGET_RATE),
      segmenter: new PhraseSegmenter(),
      offset: this.offset,
      options: { ...options },
      useGpu,
      chain: Promise.resolve(),
      abandoned: false,
      failures: 0,
      recognised: 0,
    };
    processor.onaudioprocess = (event) => this.hear(session, new Float32Array(event.inputBuffer.getChannelData(0)));
    return session;
  }

  private hear(session: Session, samples: Float32Array): void {
    if (session !== this.current || this.getSnapshot().status !== "listening") return;
    const phrases = session.segmenter.push(session.downsampler.push(samples));
    this.update({ level: session.segmenter.level, seconds: session.offset + session.segmenter.totalSamples / TARGET_RATE });
    for (const phrase of phrases) this.enqueue(session, phrase);
  }

  private enqueue(session: Session, phrase: Phrase): void {
    this.update({ waiting: this.getSnapshot().waiting + 1 });
    session.chain = session.chain.then(() => this.recognise(session, phrase));
  }

  private async recognise(session: Session, phrase: Phrase): Promise<void> {
    if (session.abandoned) return;
    try {
      const vocabulary = session.options.vocabulary.trim();
      const answer = await commands.transcribe_live_phrase({
        audio_hex: pcm16Hex(phrase.samples),
        language: session.options.language,
        model: session.options.model,
        use_gpu: session.useGpu,
        ...(vocabulary ? { initial_prompt: vocabulary } : {}),
      });
      session.failures = 0;
      const text = String(answer ?? "").trim();
      if (text && !session.abandoned) {
        const start = session.offset + phrase.startSample / TARGET_RATE;
        const segment: LiveSegment = { id: randomId("live"), start, end: start + phrase.samples.length / TARGET_RATE, text };
        session.recognised += 1;
        this.update({ segments: [...this.getSnapshot().segments, segment] });
      }
    } catch (error) {
      this.recogniseFailed(session, failureMessage(error));
    } finally {
      this.update({ waiting: Math.max(0, this.getSnapshot().waiting - 1) });
    }
  }

  private recogniseFailed(session: Session, message: string): void {
    if (session.abandoned || message.includes(PHRASE_STOPPED)) return;
    session.failures += 1;
    if (session.failures >= FAILURES_THAT_STOP || message.includes(WHISPER_BUSY)) {
      this.update({ error: message });
      void this.stop({ finish: false });
    }
  }

  /**
   * Stops listening. With `finish` the phrase still being said is transcribed and the result
   * waits for the queue; without, the queue is dropped and the phrase in progress cancelled.
   */
  stop({ finish = true }: { finish?: boolean } = {}): Promise<void> {
    if (this.stopping) return this.stopping;
    const session = this.current;
    if (!session) return Promise.resolve();
    this.update({ status: "finishing", level: 0 });
    this.release(session);
    if (finish) {
      const last = session.segmenter.flush();
      if (last) this.enqueue(session, last);
    } else {
      session.abandoned = true;
      commands.cancel_live_phrase().catch(() => undefined);
    }
    const done = session.chain.then(() => this.finishSession(session));
    this.stopping = finish ? done : Promise.resolve();
    void done.finally(() => {
      this.stopping = null;
    });
    return this.stopping;
  }

  private release(session: Session): void {
    session.processor.onaudioprocess = null;
    stopTracks(session.stream);
    for (const node of [session.source, session.processor, session.gain]) {
      try {
        node.disconnect();
      } catch {
        // Not connected.
      }
    }
    closeQuietly(session.context);
  }

  private finishSession(session: Session): void {
    const heard = session.segmenter.totalSamples / TARGET_RATE;
    this.offset = session.offset + heard;
    recordLiveTranscription(session.recognised, heard, session.options.language, session.options.model);
    this.current = null;
    this.tasks.end(taskNames.liveTranscription().key);
    this.update({ status: "idle", waiting: 0, seconds: this.offset });
  }

  /** Starts the timeline again at 0 without text; only while idle. Bound, for use as a handler. */
  clear = (): void => {
    if (this.getSnapshot().status !== "idle") return;
    this.offset = 0;
    this.update({ segments: [], seconds: 0, error: null });
  };

  dismissError = (): void => {
    this.update({ error: null });
  };
}

/** The page's one engine. */
export const liveTranscription = new LiveTranscriptionSession();
