// Time for the chat client's waits in tests: each wait is recorded and moves the clock on at
// once, so a run with back-offs of seconds takes milliseconds. A wait rejects with the
// cancellation error when its signal fires, like the real one.
import { cancelledError } from "../cancellation";

export class VirtualTime {
  readonly waits: number[] = [];
  private time: number;

  constructor(start = Date.UTC(2026, 0, 1, 12, 0, 0)) {
    this.time = start;
  }

  now = (): number => this.time;

  sleep = (ms: number, signal?: AbortSignal): Promise<void> => {
    if (signal?.aborted) return Promise.reject(cancelledError());
    this.waits.push(ms);
    this.time += ms;
    return new Promise((resolve) => setTimeout(resolve, 0));
  };
}
