// Cancellation as the AI code shares it: one error value for a run the user stopped, the test
// that tells it from a failure, and a wait that ends at once when the run is stopped.

/** The error of a cancelled AI call: a DOMException "Cancelled" named "AbortError". */
export function cancelledError(): DOMException {
  return new DOMException("Cancelled", "AbortError");
}

/** True for any abort (the caller's stop, a fetch ended by its signal); never for a failure. */
export function isCancelled(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

/** Throws `cancelledError` when the signal has fired. */
export function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw cancelledError();
}

/**
 * Resolves after `ms` milliseconds; rejects with `cancelledError` at once when the signal is
 * already aborted or aborts while waiting (the timer is then cleared).
 */
export function abortableSleep(ms: number, signal?: AbortSignal): Promise<void> {
  if (signal?.aborted) return Promise.reject(cancelledError());
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      clearTimeout(timer);
      reject(cancelledError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, Math.max(0, ms));
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}
