// Commands and events of the back end.
import { getTransport, HostFailure, type Ending } from "./transport";

export type { Ending } from "./transport";

export type CommandArgs = Record<string, unknown>;

/**
 * A failed command. Its message is the back end's sentence, unchanged; `String(error)`
 * gives the same sentence, so screens may show either. `ending` says how the work ended:
 * a cancellation is known from it, never from the words.
 */
export class CommandError extends Error {
  readonly command: string;
  readonly ending: Ending;

  constructor(command: string, sentence: string, ending: Ending = "failed") {
    super(sentence);
    this.name = "CommandError";
    this.command = command;
    this.ending = ending;
  }

  get cancelled(): boolean {
    return this.ending === "cancelled";
  }

  override toString(): string {
    return this.message;
  }
}

/**
 * True when the work was stopped rather than failed: a command whose answer ended as
 * cancelled, or the page's own abort of its wait (a DOMException named "AbortError").
 */
export function isCancellation(reason: unknown): boolean {
  if (reason instanceof CommandError) return reason.cancelled;
  return reason instanceof DOMException && reason.name === "AbortError";
}

/** The text of a failure: an error's message, any other value as text, else "Unknown error". */
export function failureText(reason: unknown): string {
  let text: string;
  if (reason instanceof Error) text = reason.message;
  else if (reason === null || reason === undefined) text = "";
  else if (typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string")
    text = (reason as { message: string }).message;
  else text = String(reason);
  return text === "" ? "Unknown error" : text;
}

/**
 * Calls a back-end command; rejects with a `CommandError` carrying the back end's sentence and
 * how the work ended.
 */
export async function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await getTransport().call(name, args)) as T;
  } catch (reason) {
    throw new CommandError(name, failureText(reason), reason instanceof HostFailure ? reason.ending : "failed");
  }
}

export type Unlisten = () => void;

/** Listens to one named event of the back end until the returned function is called. */
export async function listenEvent<P = unknown>(name: string, handler: (payload: P) => void): Promise<Unlisten> {
  return getTransport().listen((eventName, payload) => {
    if (eventName === name) handler(payload as P);
  });
}
