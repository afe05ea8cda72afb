import { afterEach, describe, expect, test, vi } from "vitest";
import { CommandError, callCommand, failureText, isCancellation, listenEvent } from "./bridge";
import { MockBridge } from "./mockBridge";
import { NO_HOST_MESSAGE, createWebKitTransport, setTransport } from "./transport";

afterEach(() => setTransport(null));

describe("callCommand through the MockBridge", () => {
  test("sends the name and arguments and answers the result", async () => {
    const host = new MockBridge().install();
    host.answer("scan_video_file", (args: Record<string, unknown>) => ({ path: args.path, duration: 12.5 }));
    await expect(callCommand("scan_video_file", { path: "/v/a.mp4" })).resolves.toEqual({ path: "/v/a.mp4", duration: 12.5 });
    expect(host.calls).toEqual([{ cmd: "scan_video_file", args: { path: "/v/a.mp4" } }]);
  });

  test.each([
    { name: "a sentence", thrown: "FFmpeg is not installed. Download it from Settings → Dependencies first." },
    { name: "an Error", thrown: new Error("Transcription cancelled") },
  ])("a failure thrown as $name rejects with the same sentence, as message and as text", async ({ thrown }) => {
    const host = new MockBridge().install();
    host.answer("transcribe_video", () => {
      throw thrown;
    });
    const sentence = typeof thrown === "string" ? thrown : thrown.message;
    const error = await callCommand("transcribe_video", {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).message).toBe(sentence);
    expect(String(error)).toBe(sentence);
    expect((error as CommandError).command).toBe("transcribe_video");
    // The words alone never make a cancellation.
    expect((error as CommandError).ending).toBe("failed");
    expect(isCancellation(error)).toBe(false);
  });

  test("a cancelled answer rejects with its sentence unchanged and the ending cancelled", async () => {
    new MockBridge().install().cancel("prepare_video_preview", "Preview cancelled.");
    const error = await callCommand("prepare_video_preview", {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect(String(error)).toBe("Preview cancelled.");
    expect((error as CommandError).ending).toBe("cancelled");
    expect(isCancellation(error)).toBe(true);
  });

  test.each([
    { name: "a command that ended cancelled", reason: new CommandError("sync_subtitles", "Sync cancelled", "cancelled"), cancelled: true },
    { name: "the page's own abort", reason: new DOMException("Cancelled", "AbortError"), cancelled: true },
    { name: "a time-out", reason: new CommandError("transcribe_live_phrase", "Whisper took too long to answer.", "timed_out"), cancelled: false },
    { name: "a failure in a cancellation's words", reason: new CommandError("embed_subtitles", "Embedding cancelled"), cancelled: false },
    { name: "a plain error", reason: new Error("Sync cancelled"), cancelled: false },
  ])("isCancellation of $name is $cancelled", ({ reason, cancelled }) => {
    expect(isCancellation(reason)).toBe(cancelled);
  });

  test("an unknown command is refused with the shell's sentence", async () => {
    new MockBridge().install();
    await expect(callCommand("no_such_command")).rejects.toThrow("command no_such_command not found");
  });
});

describe("listenEvent", () => {
  test("hears only its own event until unlistened", async () => {
    const host = new MockBridge().install();
    const progress = vi.fn();
    const unlisten = await listenEvent<{ percentage: number }>("transcribe-progress", progress);
    host.emit("download-progress", { percentage: 1 });
    host.emit("transcribe-progress", { percentage: 40 });
    unlisten();
    host.emit("transcribe-progress", { percentage: 41 });
    expect(progress.mock.calls).toEqual([[{ percentage: 40 }]]);
  });
});

describe("the desktop host's channel", () => {
  const fakeWindow = (postMessage?: (m: unknown) => Promise<unknown>) =>
    ({ webkit: postMessage ? { messageHandlers: { quillora: { postMessage } } } : undefined }) as unknown as Window;

  test("posts {cmd, args} to the message handler and settles with its reply's JSON text read", async () => {
    const posted: unknown[] = [];
    const win = fakeWindow(async (m) => {
      posted.push(m);
      return '{"ok":1}';
    });
    setTransport(createWebKitTransport(win));
    await expect(callCommand("get_app_data_dir")).resolves.toEqual({ ok: 1 });
    expect(posted).toEqual([{ cmd: "get_app_data_dir", args: {} }]);
  });

  test("a rejected reply becomes the command's failure sentence", async () => {
    setTransport(createWebKitTransport(fakeWindow(() => Promise.reject("Path is outside the allowed folders."))));
    await expect(callCommand("path_info", { path: "/etc" })).rejects.toThrow("Path is outside the allowed folders.");
  });

  test.each([
    { reply: { err: "Transcription cancelled", ending: "cancelled" }, ending: "cancelled" },
    { reply: { err: "Whisper took too long to answer.", ending: "timed_out" }, ending: "timed_out" },
    { reply: { err: "FFmpeg not found.", ending: "failed" }, ending: "failed" },
    { reply: { err: "FFmpeg not found.", ending: "something new" }, ending: "failed" },
  ])("a failed command's reply {err, ending: $reply.ending} rejects with the sentence and ending $ending", async ({ reply, ending }) => {
    setTransport(createWebKitTransport(fakeWindow(async () => reply)));
    const error = (await callCommand("transcribe_video", {}).catch((e: unknown) => e)) as CommandError;
    expect(error).toBeInstanceOf(CommandError);
    expect(error.message).toBe(reply.err);
    expect(error.ending).toBe(ending);
  });

  test("without a message handler calls fail with a clear sentence", async () => {
    setTransport(createWebKitTransport(fakeWindow()));
    await expect(callCommand("get_models_dir")).rejects.toThrow(NO_HOST_MESSAGE);
  });

  test("events delivered through __quilloraEvent reach listeners, and a failing listener does not stop the others", async () => {
    const win = fakeWindow(async () => "null");
    setTransport(createWebKitTransport(win));
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await listenEvent("quit-requested", () => {
      throw new Error("listener bug");
    });
    const heard = vi.fn();
    await listenEvent("quit-requested", heard);
    win.__quilloraEvent?.("quit-requested", null);
    expect(heard).toHaveBeenCalledWith(null);
    expect(errors).toHaveBeenCalled();
  });
});

test.each([
  { reason: new Error("x"), text: "x" },
  { reason: "sentence", text: "sentence" },
  { reason: 7, text: "7" },
  { reason: undefined, text: "Unknown error" },
  { reason: "", text: "Unknown error" },
])("failureText($reason) is $text", ({ reason, text }) => {
  expect(failureText(reason)).toBe(text);
});
