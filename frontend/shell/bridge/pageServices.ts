// The desktop host's page services: dialogs, message and question boxes, scoped files,
// paths, clipboard, opening with the system, HTTP, file drops, credentials and the
// platform name. Each goes through the command channel under a reserved "host:" name;
// docs/page-services.md lists the names and shapes the host answers.
import { callCommand, listenEvent, type Unlisten } from "./bridge";

export interface FileFilter {
  name: string;
  /** Extensions without the dot, e.g. ["srt", "vtt"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

export interface AskOptions extends MessageOptions {
  okLabel?: string;
  cancelLabel?: string;
}

export const HOST = {
  dialogOpen: "host:dialog.open",
  dialogSave: "host:dialog.save",
  dialogMessage: "host:dialog.message",
  dialogAsk: "host:dialog.ask",
  fsReadText: "host:fs.readText",
  fsWriteText: "host:fs.writeText",
  fsReadBytes: "host:fs.readBytes",
  fsWriteBytes: "host:fs.writeBytes",
  fsExists: "host:fs.exists",
  fsMkdir: "host:fs.mkdir",
  fsRename: "host:fs.rename",
  fsRemove: "host:fs.remove",
  fsReadDir: "host:fs.readDir",
  pathAppData: "host:path.appData",
  pathAppCache: "host:path.appCache",
  pathTemp: "host:path.temp",
  pathHome: "host:path.home",
  clipboardRead: "host:clipboard.readText",
  clipboardWrite: "host:clipboard.writeText",
  openUrl: "host:open.url",
  openPath: "host:open.path",
  httpFetch: "host:http.fetch",
  httpAbort: "host:http.abort",
  credentialGet: "host:credential.get",
  credentialSet: "host:credential.set",
  credentialDelete: "host:credential.delete",
  platform: "host:platform",
} as const;

/** Event sent while files are dragged over the window and when they are dropped. */
export const FILE_DROP_EVENT = "host:file-drop";

export const dialogs = {
  /** The chosen paths (one unless `multiple`), or null when the user cancels. */
  open: (options: OpenDialogOptions = {}) => callCommand<string[] | null>(HOST.dialogOpen, { ...options }),
  /** The chosen path, or null when the user cancels. */
  save: (options: SaveDialogOptions = {}) => callCommand<string | null>(HOST.dialogSave, { ...options }),
  /** A message box with one button. */
  message: async (text: string, options: MessageOptions = {}): Promise<void> => {
    await callCommand(HOST.dialogMessage, { text, ...options });
  },
  /** A question box: true for the OK button, false for cancel or close. */
  ask: async (text: string, options: AskOptions = {}): Promise<boolean> =>
    (await callCommand<boolean>(HOST.dialogAsk, { text, ...options })) === true,
};

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

/**
 * Files inside the host's scopes (application data, cache, temporary folder, home). A path
 * outside them, or any file-system failure, rejects with the host's sentence.
 */
export const files = {
  readText: (path: string) => callCommand<string>(HOST.fsReadText, { path }),
  writeText: async (path: string, contents: string): Promise<void> => {
    await callCommand(HOST.fsWriteText, { path, contents });
  },
  readBytes: async (path: string): Promise<Uint8Array> =>
    fromBase64(await callCommand<string>(HOST.fsReadBytes, { path })),
  writeBytes: async (path: string, bytes: Uint8Array): Promise<void> => {
    await callCommand(HOST.fsWriteBytes, { path, base64: toBase64(bytes) });
  },
  exists: async (path: string): Promise<boolean> => (await callCommand<boolean>(HOST.fsExists, { path })) === true,
  /** Creates the folder; with `recursive`, every missing parent too and no failure when it exists. */
  mkdir: async (path: string, options: { recursive?: boolean } = {}): Promise<void> => {
    await callCommand(HOST.fsMkdir, { path, recursive: options.recursive ?? false });
  },
  /** Renames a file, replacing the target when it exists. */
  rename: async (from: string, to: string): Promise<void> => {
    await callCommand(HOST.fsRename, { from, to });
  },
  remove: async (path: string, options: { recursive?: boolean } = {}): Promise<void> => {
    await callCommand(HOST.fsRemove, { path, recursive: options.recursive ?? false });
  },
  readDir: (path: string) => callCommand<DirEntry[]>(HOST.fsReadDir, { path }),
};

let appDataDirCache: Promise<string> | null = null;

export const paths = {
  /** The application-data folder; asked once per page. */
  appDataDir: (): Promise<string> => {
    if (!appDataDirCache) {
      appDataDirCache = callCommand<string>(HOST.pathAppData);
      appDataDirCache.catch(() => {
        appDataDirCache = null;
      });
    }
    return appDataDirCache;
  },
  appCacheDir: () => callCommand<string>(HOST.pathAppCache),
  tempDir: () => callCommand<string>(HOST.pathTemp),
  homeDir: () => callCommand<string>(HOST.pathHome),
  join: joinPath,
  basename: baseName,
  dirname: dirName,
};

/** Forgets the cached application-data folder (tests that install a new host). */
export function resetPathCache(): void {
  appDataDirCache = null;
}

export const clipboard = {
  readText: () => callCommand<string>(HOST.clipboardRead),
  writeText: async (text: string): Promise<void> => {
    await callCommand(HOST.clipboardWrite, { text });
  },
};

/** Opens a web address in the browser or a file or folder with its default program. */
export const opener = {
  openUrl: async (url: string): Promise<void> => {
    await callCommand(HOST.openUrl, { url });
  },
  openPath: async (path: string): Promise<void> => {
    await callCommand(HOST.openPath, { path });
  },
};

export interface HttpRequest {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
  /** Aborting it ends the request in the host; the promise rejects with the signal's reason. */
  signal?: AbortSignal;
}

export interface HttpResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

let nextRequestId = 0;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The request was aborted.", "AbortError");
}

/** HTTPS requests made by the host (no browser CORS rules apply). */
export const http = {
  fetch: (request: HttpRequest): Promise<HttpResponse> => {
    const { signal, ...rest } = request;
    const args = { method: "GET", headers: {}, ...rest };
    if (!signal) return callCommand<HttpResponse>(HOST.httpFetch, args);
    if (signal.aborted) return Promise.reject(abortReason(signal));
    const requestId = `page-${Date.now().toString(36)}-${nextRequestId++}`;
    return new Promise<HttpResponse>((resolve, reject) => {
      const onAbort = () => {
        reject(abortReason(signal));
        callCommand(HOST.httpAbort, { requestId }).catch(() => undefined);
      };
      signal.addEventListener("abort", onAbort, { once: true });
      callCommand<HttpResponse>(HOST.httpFetch, { ...args, requestId }).then(
        (response) => {
          signal.removeEventListener("abort", onAbort);
          resolve(response);
        },
        (error: unknown) => {
          signal.removeEventListener("abort", onAbort);
          reject(signal.aborted ? abortReason(signal) : error);
        },
      );
    });
  },
};

declare global {
  interface Window {
    /** "http://127.0.0.1:<port>/<token>": the host's media server, set before the page runs. */
    __quilloraMediaBase?: string;
  }
}

export const NO_MEDIA_SERVER_MESSAGE = "Local media cannot be played in this window.";

/**
 * The address under which <video> and <audio> load a local file: the host's loopback
 * media server, with the file's absolute path percent-encoded one component at a time.
 */
export function localFileUrl(path: string): string {
  const base = globalThis.window?.__quilloraMediaBase;
  if (!base) throw new Error(NO_MEDIA_SERVER_MESSAGE);
  const absolute = path.startsWith("/") ? path : `/${path}`;
  return base + absolute.split("/").map(encodeURIComponent).join("/");
}

export type FileDropKind = "enter" | "over" | "drop" | "leave";

export interface FileDropEvent {
  type: FileDropKind;
  paths: string[];
  position?: { x: number; y: number };
}

export const fileDrops = {
  listen: (handler: (event: FileDropEvent) => void): Promise<Unlisten> =>
    listenEvent<FileDropEvent>(FILE_DROP_EVENT, handler),
};

/** Secrets in the system's credential store, by name. */
export const credentials = {
  get: (name: string) => callCommand<string | null>(HOST.credentialGet, { name }),
  set: async (name: string, secret: string): Promise<void> => {
    await callCommand(HOST.credentialSet, { name, secret });
  },
  remove: async (name: string): Promise<void> => {
    await callCommand(HOST.credentialDelete, { name });
  },
};

export type PlatformName = "linux" | "windows" | "macos";

export const platform = {
  name: () => callCommand<PlatformName>(HOST.platform),
};

export function joinPath(...parts: string[]): string {
  const kept = parts.filter((part) => part !== "");
  return kept
    .map((part, i) => {
      let p = part;
      if (i > 0) p = p.replace(/^[/\\]+/, "");
      if (i < kept.length - 1) p = p.replace(/[/\\]+$/, "");
      return p;
    })
    .join("/");
}

/** The last component of a path, after the last "/" or "\". */
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  return trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
}

/** Everything before the last component; the empty text when there is none. */
export function dirName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return "";
  return cut === 0 ? trimmed[0] : trimmed.slice(0, cut);
}

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
