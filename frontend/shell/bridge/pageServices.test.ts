import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "./mockBridge";
import {
  baseName,
  clipboard,
  credentials,
  dialogs,
  dirName,
  fileDrops,
  files,
  http,
  joinPath,
  localFileUrl,
  NO_MEDIA_SERVER_MESSAGE,
  opener,
  paths,
  platform,
} from "./pageServices";

let host: MockBridge;
beforeEach(() => {
  host = new MockBridge().install();
});
afterEach(() => host.uninstall());

describe("dialogs", () => {
  test("scripted answers are given in order and the shown dialogs are recorded", async () => {
    host.scriptDialog("open", ["/v/a.mp4", "/v/b.mkv"]).scriptDialog("open", null).scriptDialog("ask", true).scriptDialog("save", "/s/out.srt");
    await expect(dialogs.open({ multiple: true, filters: [{ name: "Video", extensions: ["mp4", "mkv"] }] })).resolves.toEqual([
      "/v/a.mp4",
      "/v/b.mkv",
    ]);
    await expect(dialogs.open()).resolves.toBeNull();
    await expect(dialogs.ask("Remove it?", { title: "Remove", kind: "warning" })).resolves.toBe(true);
    await expect(dialogs.save({ defaultPath: "out.srt" })).resolves.toBe("/s/out.srt");
    await dialogs.message("Done", { title: "Export" });
    expect(host.dialogsShown.map((d) => d.kind)).toEqual(["open", "open", "ask", "save", "message"]);
    expect(host.dialogsShown[2].args).toEqual({ text: "Remove it?", title: "Remove", kind: "warning" });
  });

  test("a dialog nobody scripted fails the test loudly", async () => {
    await expect(dialogs.ask("Quit?")).rejects.toThrow("No answer scripted for a ask dialog");
  });

  test.each([
    { answer: false, expected: false },
    { answer: null, expected: false },
    { answer: true, expected: true },
  ])("a question answered $answer reads as $expected", async ({ answer, expected }) => {
    host.scriptDialog("ask", answer);
    await expect(dialogs.ask("Overwrite?")).resolves.toBe(expected);
  });
});

describe("files", () => {
  test("text and bytes round-trip; folders are made, listed and removed", async () => {
    await files.mkdir("/tmp/q/sub", { recursive: true });
    await files.writeText("/tmp/q/a.txt", "héllo\n");
    const bytes = new Uint8Array([0, 255, 1, 128, 10]);
    await files.writeBytes("/tmp/q/sub/b.bin", bytes);
    expect(await files.readText("/tmp/q/a.txt")).toBe("héllo\n");
    expect([...(await files.readBytes("/tmp/q/sub/b.bin"))]).toEqual([...bytes]);
    expect(await files.readDir("/tmp/q")).toEqual([
      { name: "a.txt", isDirectory: false, isFile: true },
      { name: "sub", isDirectory: true, isFile: false },
    ]);
    await expect(files.remove("/tmp/q")).rejects.toThrow("Directory not empty");
    await files.remove("/tmp/q", { recursive: true });
    expect(await files.exists("/tmp/q/a.txt")).toBe(false);
  });

  test.each([
    { name: "reading a missing file", act: () => files.readText("/tmp/none.txt"), message: "No such file or directory" },
    { name: "writing into a missing folder", act: () => files.writeText("/tmp/no/dir.txt", "x"), message: "No such file or directory" },
    { name: "renaming a missing file", act: () => files.rename("/tmp/a", "/tmp/b"), message: "No such file or directory" },
  ])("$name rejects with the file system's sentence", async ({ act, message }) => {
    await expect(act()).rejects.toThrow(message);
  });

  test("rename replaces the target", async () => {
    host.fs.seed("/tmp/x.json", "old");
    host.fs.seed("/tmp/x.json.tmp", "new");
    await files.rename("/tmp/x.json.tmp", "/tmp/x.json");
    expect(host.fs.text("/tmp/x.json")).toBe("new");
    expect(await files.exists("/tmp/x.json.tmp")).toBe(false);
  });
});

describe("paths", () => {
  test("the application-data folder is asked for once per page", async () => {
    expect(await paths.appDataDir()).toBe(host.dirs.appData);
    expect(await paths.appDataDir()).toBe(host.dirs.appData);
    expect(host.callsOf("host:path.appData")).toHaveLength(1);
    expect(await paths.tempDir()).toBe("/tmp");
  });

  test("a failed look-up of the application-data folder is asked again next time", async () => {
    host.fail("host:path.appData", "No home folder.");
    await expect(paths.appDataDir()).rejects.toThrow("No home folder.");
    host.answer("host:path.appData", "/data");
    await expect(paths.appDataDir()).resolves.toBe("/data");
  });

  test.each([
    { parts: ["/a", "b"], joined: "/a/b" },
    { parts: ["/a/", "/b/", "c.json"], joined: "/a/b/c.json" },
    { parts: ["/", "x"], joined: "/x" },
    { parts: ["C:\\Users\\me", "f.txt"], joined: "C:\\Users\\me/f.txt" },
    { parts: ["a", "", "b"], joined: "a/b" },
  ])("joinPath($parts) is $joined", ({ parts, joined }) => {
    expect(joinPath(...parts)).toBe(joined);
  });

  test.each([
    { path: "/v/Movie.en.srt", base: "Movie.en.srt", dir: "/v" },
    { path: "C:\\Videos\\clip.mp4", base: "clip.mp4", dir: "C:\\Videos" },
    { path: "/v/folder/", base: "folder", dir: "/v" },
    { path: "/top", base: "top", dir: "/" },
    { path: "name.txt", base: "name.txt", dir: "" },
  ])("$path has the name $base in $dir", ({ path, base, dir }) => {
    expect(baseName(path)).toBe(base);
    expect(dirName(path)).toBe(dir);
  });
});

describe("clipboard, opener, credentials, HTTP, platform and file drops", () => {
  test("clipboard text goes to the host and comes back", async () => {
    await clipboard.writeText("1\n00:00:01,000 --> 00:00:02,000\nHi");
    expect(host.clipboard).toContain("Hi");
    expect(await clipboard.readText()).toBe(host.clipboard);
  });

  test("opening a web address or a file is left to the system", async () => {
    await opener.openUrl("https://example.org/docs");
    await opener.openPath("/v/out.srt");
    expect(host.opened).toEqual(["https://example.org/docs", "/v/out.srt"]);
  });

  test("credentials are stored, read and deleted by name", async () => {
    await expect(credentials.get("ai_provider_deepseek_api_key")).resolves.toBeNull();
    await credentials.set("ai_provider_deepseek_api_key", "sk-1");
    await expect(credentials.get("ai_provider_deepseek_api_key")).resolves.toBe("sk-1");
    await credentials.remove("ai_provider_deepseek_api_key");
    expect(host.credentialStore.size).toBe(0);
  });

  test("an HTTP request is sent with defaults and answered by the host", async () => {
    host.answerHttp((request) => ({ status: 200, headers: { "content-type": "application/json" }, body: `{"url":"${request.url}"}` }));
    const response = await http.fetch({ url: "https://updates.invalid/latest.json" });
    expect(response.status).toBe(200);
    expect(JSON.parse(response.body)).toEqual({ url: "https://updates.invalid/latest.json" });
    expect(host.callsOf("host:http.fetch")[0]).toMatchObject({ method: "GET", headers: {} });
  });

  test("the platform name comes from the host", async () => {
    host.platformName = "windows";
    await expect(platform.name()).resolves.toBe("windows");
  });

  test("dropped files reach the listener until it stops listening", async () => {
    const heard = vi.fn();
    const unlisten = await fileDrops.listen(heard);
    host.dropFiles({ type: "drop", paths: ["/v/a.mp4"], position: { x: 3, y: 4 } });
    unlisten();
    host.dropFiles({ type: "drop", paths: ["/v/b.mp4"] });
    expect(heard.mock.calls).toEqual([[{ type: "drop", paths: ["/v/a.mp4"], position: { x: 3, y: 4 } }]]);
  });
});

describe("abortable HTTP", () => {
  test("aborting rejects at once with the signal's reason and tells the host which request to end", async () => {
    let release: (r: { status: number; headers: Record<string, string>; body: string }) => void = () => undefined;
    host.answerHttp(() => new Promise((resolve) => (release = resolve)));
    const controller = new AbortController();
    const pending = http.fetch({ url: "https://api.invalid/chat", method: "POST", body: "{}", signal: controller.signal });
    await Promise.resolve();
    const sent = host.callsOf("host:http.fetch")[0];
    expect(sent).not.toHaveProperty("signal");
    expect(typeof sent.requestId).toBe("string");
    const reason = new DOMException("Cancelled", "AbortError");
    controller.abort(reason);
    await expect(pending).rejects.toBe(reason);
    await Promise.resolve();
    expect(host.abortedHttp).toEqual([sent.requestId]);
    release({ status: 200, headers: {}, body: "late" });
  });

  test("an already aborted signal sends nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(http.fetch({ url: "https://api.invalid/", signal: controller.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(host.callsOf("host:http.fetch")).toHaveLength(0);
  });

  test("each request gets its own id and an answered one is not aborted later", async () => {
    host.answerHttp(() => ({ status: 204, headers: {}, body: "" }));
    const controller = new AbortController();
    await http.fetch({ url: "https://a.invalid/", signal: controller.signal });
    await http.fetch({ url: "https://b.invalid/", signal: controller.signal });
    controller.abort();
    const ids = host.callsOf("host:http.fetch").map((c) => c.requestId);
    expect(new Set(ids).size).toBe(2);
    expect(host.abortedHttp).toEqual([]);
  });
});

describe("localFileUrl", () => {
  test.each([
    { path: "/home/me/clip.mp4", url: "http://127.0.0.1:4000/mocktoken/home/me/clip.mp4" },
    { path: "/home/me/My Videos/50% #1?.mkv", url: "http://127.0.0.1:4000/mocktoken/home/me/My%20Videos/50%25%20%231%3F.mkv" },
    { path: "/v/d\u00e9j\u00e0.wav", url: "http://127.0.0.1:4000/mocktoken/v/d%C3%A9j%C3%A0.wav" },
  ])("$path is served at $url", ({ path, url }) => {
    expect(localFileUrl(path)).toBe(url);
  });

  test("without the host's media server there is no address", () => {
    host.uninstall();
    expect(() => localFileUrl("/v/a.mp4")).toThrow(NO_MEDIA_SERVER_MESSAGE);
  });
});
