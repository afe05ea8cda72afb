import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "./bridge/mockBridge";
import { COMMAND_TABLE } from "./commandTable.generated";
import { checkCommandArgs, commands, invoke, isCommandName } from "./commands";

let host: MockBridge;
beforeEach(() => {
  host = new MockBridge().install();
});
afterEach(() => host.uninstall());

describe("the generated table", () => {
  test("every command has unique argument keys", () => {
    for (const [name, spec] of Object.entries(COMMAND_TABLE)) {
      const keys = spec.args.map((a) => a.key);
      expect(new Set(keys).size, name).toBe(keys.length);
    }
  });

  test("every command has a wrapper function", () => {
    for (const name of Object.keys(COMMAND_TABLE)) {
      expect(typeof (commands as Record<string, unknown>)[name], name).toBe("function");
    }
    expect(isCommandName("transcribe_video")).toBe(true);
    expect(isCommandName("toString")).toBe(false);
  });
});

describe("argument checks", () => {
  test.each([
    { name: "cancel_transcribe", args: { video_path: "/v/a.mp4" }, problem: null },
    { name: "get_app_data_dir", args: {}, problem: null },
    {
      name: "process_subtitle_detailed",
      args: { subtitleContent: "1\n00:00:01,000 --> 00:00:02,000\nHi\n", options: null },
      problem: null,
    },
    { name: "cancel_transcribe", args: {}, problem: "command cancel_transcribe missing required key video_path" },
    { name: "cancel_transcribe", args: { video_path: null }, problem: "command cancel_transcribe missing required key video_path" },
    {
      name: "cancel_transcribe",
      args: { video_path: "/v/a.mp4", videoPath: "/v/a.mp4" },
      problem: "invalid args `videoPath` for command `cancel_transcribe`: not an argument of this command",
    },
    { name: "transcribe", args: {}, problem: "command transcribe not found" },
    { name: "__proto__", args: {}, problem: "command __proto__ not found" },
  ])("$name with $args → $problem", ({ name, args, problem }) => {
    expect(checkCommandArgs(name, args)).toBe(problem);
  });
});

describe("invoke", () => {
  test("sends the table's name and keys and answers the result", async () => {
    host.answer("cancel_transcribe", true);
    await expect(commands.cancel_transcribe({ video_path: "/v/a.mp4" })).resolves.toBe(true);
    await expect(invoke("get_app_data_dir")).rejects.toThrow("command get_app_data_dir not found");
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["cancel_transcribe", { video_path: "/v/a.mp4" }],
      ["get_app_data_dir", {}],
    ]);
  });

  test("a call the table refuses is not sent", async () => {
    const bad = { video_path: "/v/a.mp4", extra: 1 } as unknown as { video_path: string };
    await expect(commands.cancel_transcribe(bad)).rejects.toThrow("invalid args `extra` for command `cancel_transcribe`");
    expect(host.calls).toEqual([]);
  });
});

// Compile-time checks: `tsc` (part of the build) fails when a line below stops being an error.
export function callsTheTableRefuses(): void {
  // @ts-expect-error a misspelt key
  void commands.cancel_transcribe({ videoPath: "/v/a.mp4" });
  // @ts-expect-error a missing required key
  void commands.transcribe_video({ video_path: "/v/a.mp4" });
  // @ts-expect-error a wrongly typed value
  void commands.cancel_transcribe({ video_path: 3 });
  // @ts-expect-error not a command
  void invoke("transcribe");
}
