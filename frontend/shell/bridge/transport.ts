// The one channel between the page and the program. Everything else in the bridge is typed
// on top of `Transport`; the desktop host provides the real one, tests a MockBridge.

export type TransportListener = (name: string, payload: unknown) => void;

/** How a failed command ended, as the back end sends it beside its sentence. */
export type Ending = "failed" | "cancelled" | "timed_out";

/**
 * A failed answer of the back end: the sentence as the message, unchanged, and how the work
 * ended. A transport rejects a call with one; any other rejection counts as failed.
 */
export class HostFailure extends Error {
  constructor(
    sentence: string,
    readonly ending: Ending,
  ) {
    super(sentence);
    this.name = "HostFailure";
  }
}

/** The failure of an answer's "err" and "ending" members (an unknown ending counts as failed). */
export function hostFailure(sentence: unknown, ending: unknown): HostFailure {
  const known: Ending = ending === "cancelled" || ending === "timed_out" ? ending : "failed";
  return new HostFailure(String(sentence), known);
}

export interface Transport {
  /** Sends one call; resolves with the answer or rejects with the host's error. */
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Receives every event the host sends; returns the function that stops listening. */
  listen(listener: TransportListener): () => void;
}

interface QuilloraMessageHandler {
  /** Settles with the answer's JSON text, or with {err, ending} for a failed command. */
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string | { err: unknown; ending: unknown }>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quillora?: QuilloraMessageHandler } };
    __quilloraEvent?: (name: string, payload: unknown) => void;
  }
}

export const NO_HOST_MESSAGE = "The Quillora back end is not available in this window.";

/**
 * The desktop host's channel: calls go to the script message handler "quillora", whose
 * promise settles with the answer's JSON text (read here with JSON.parse: a large answer
 * crosses from the host as one string), or with {err, ending} when the command failed (a
 * `HostFailure` here); events arrive through `window.__quilloraEvent`.
 */
export function createWebKitTransport(win: Window = window): Transport {
  const listeners = new Set<TransportListener>();
  win.__quilloraEvent = (name, payload) => {
    for (const listener of [...listeners]) {
      try {
        listener(name, payload);
      } catch (error) {
        console.error(`[bridge] Listener for "${name}" failed:`, error);
      }
    }
  };
  return {
    call(cmd, args) {
      const handler = win.webkit?.messageHandlers?.quillora;
      if (!handler) return Promise.reject(new Error(NO_HOST_MESSAGE));
      return handler.postMessage({ cmd, args }).then((reply) => {
        if (typeof reply === "string") return JSON.parse(reply) as unknown;
        throw hostFailure(reply.err, reply.ending);
      });
    },
    listen(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

let current: Transport | null = null;

export function getTransport(): Transport {
  if (!current) current = createWebKitTransport();
  return current;
}

/** Puts a transport in place (tests); `null` goes back to the desktop host's. */
export function setTransport(transport: Transport | null): void {
  current = transport;
}
