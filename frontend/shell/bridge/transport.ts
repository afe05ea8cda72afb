// The one channel between the page and the program. Everything else in the bridge is typed
// on top of `Transport`; the desktop host provides the real one, tests a MockBridge.

export type TransportListener = (name: string, payload: unknown) => void;

export interface Transport {
  /** Sends one call; resolves with the answer or rejects with the host's error. */
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Receives every event the host sends; returns the function that stops listening. */
  listen(listener: TransportListener): () => void;
}

interface QuilloraMessageHandler {
  /** Settles with the answer's JSON text. */
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string>;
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
 * crosses from the host as one string); events arrive through `window.__quilloraEvent`.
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
      return handler.postMessage({ cmd, args }).then((text) => JSON.parse(text) as unknown);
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
