// An in-memory file system with the host's file semantics, for the MockBridge.
import { dirName } from "./pageServices";

export type FsOperation = "readText" | "writeText" | "readBytes" | "writeBytes" | "exists" | "mkdir" | "rename" | "remove" | "readDir";

interface InjectedFailure {
  op: FsOperation;
  path: string;
  message: string;
  once: boolean;
}

export const NOT_FOUND = "No such file or directory (os error 2)";
export const IS_A_DIRECTORY = "Is a directory (os error 21)";
export const NOT_EMPTY = "Directory not empty (os error 39)";
export const ALREADY_EXISTS = "File exists (os error 17)";

export class MemoryFileSystem {
  private readonly fileMap = new Map<string, Uint8Array>();
  private readonly dirSet = new Set<string>(["/"]);
  private failures: InjectedFailure[] = [];
  /** Every write, rename and removal in order, as "op path" (or "rename from -> to"). */
  readonly journal: string[] = [];

  /** Makes the next (or, with `once` false, every) `op` on `path` fail with `message`. */
  failOn(op: FsOperation, path: string, message: string, once = true): void {
    this.failures.push({ op, path, message, once });
  }

  /** Puts a text file in place, creating its folders. */
  seed(path: string, contents: string): void {
    this.mkdirAll(dirName(path));
    this.fileMap.set(path, new TextEncoder().encode(contents));
  }

  /** The text of a file, or undefined when there is none. */
  text(path: string): string | undefined {
    const bytes = this.fileMap.get(path);
    return bytes === undefined ? undefined : new TextDecoder().decode(bytes);
  }

  /** Paths of every file, sorted. */
  filePaths(): string[] {
    return [...this.fileMap.keys()].sort();
  }

  isDir(path: string): boolean {
    return this.dirSet.has(normalise(path));
  }

  readBytes(path: string): Uint8Array {
    this.check("readBytes", path);
    return this.readFile(path);
  }

  readText(path: string): string {
    this.check("readText", path);
    return new TextDecoder().decode(this.readFile(path));
  }

  writeText(path: string, contents: string): void {
    this.check("writeText", path);
    this.writeFile(path, new TextEncoder().encode(contents));
    this.journal.push(`writeText ${path}`);
  }

  writeBytes(path: string, bytes: Uint8Array): void {
    this.check("writeBytes", path);
    this.writeFile(path, bytes.slice());
    this.journal.push(`writeBytes ${path}`);
  }

  exists(path: string): boolean {
    this.check("exists", path);
    return this.fileMap.has(path) || this.dirSet.has(normalise(path));
  }

  mkdir(path: string, recursive: boolean): void {
    this.check("mkdir", path);
    const dir = normalise(path);
    if (this.fileMap.has(dir)) throw new Error(ALREADY_EXISTS);
    if (recursive) {
      this.mkdirAll(dir);
    } else {
      if (this.dirSet.has(dir)) throw new Error(ALREADY_EXISTS);
      if (!this.dirSet.has(parentOf(dir))) throw new Error(NOT_FOUND);
      this.dirSet.add(dir);
    }
    this.journal.push(`mkdir ${dir}`);
  }

  rename(from: string, to: string): void {
    this.check("rename", from);
    this.check("rename", to);
    const bytes = this.fileMap.get(from);
    if (bytes === undefined) throw new Error(NOT_FOUND);
    if (!this.dirSet.has(parentOf(to))) throw new Error(NOT_FOUND);
    if (this.dirSet.has(normalise(to))) throw new Error(IS_A_DIRECTORY);
    this.fileMap.delete(from);
    this.fileMap.set(to, bytes);
    this.journal.push(`rename ${from} -> ${to}`);
  }

  remove(path: string, recursive: boolean): void {
    this.check("remove", path);
    if (this.fileMap.delete(path)) {
      this.journal.push(`remove ${path}`);
      return;
    }
    const dir = normalise(path);
    if (!this.dirSet.has(dir)) throw new Error(NOT_FOUND);
    const inside = (p: string) => p.startsWith(dir === "/" ? "/" : `${dir}/`);
    const children = [...this.fileMap.keys(), ...this.dirSet].filter((p) => p !== dir && inside(p));
    if (children.length > 0 && !recursive) throw new Error(NOT_EMPTY);
    for (const child of children) {
      this.fileMap.delete(child);
      this.dirSet.delete(child);
    }
    this.dirSet.delete(dir);
    this.journal.push(`remove ${dir}`);
  }

  readDir(path: string): { name: string; isDirectory: boolean; isFile: boolean }[] {
    this.check("readDir", path);
    const dir = normalise(path);
    if (!this.dirSet.has(dir)) throw new Error(NOT_FOUND);
    const entries = [
      ...[...this.dirSet].filter((p) => p !== dir && parentOf(p) === dir).map((p) => ({ p, isDirectory: true })),
      ...[...this.fileMap.keys()].filter((p) => parentOf(p) === dir).map((p) => ({ p, isDirectory: false })),
    ];
    return entries
      .map(({ p, isDirectory }) => ({ name: p.slice(p.lastIndexOf("/") + 1), isDirectory, isFile: !isDirectory }))
      .sort((a, b) => a.name.localeCompare(b.name));
  }

  private readFile(path: string): Uint8Array {
    const bytes = this.fileMap.get(path);
    if (bytes !== undefined) return bytes.slice();
    throw new Error(this.dirSet.has(normalise(path)) ? IS_A_DIRECTORY : NOT_FOUND);
  }

  private writeFile(path: string, bytes: Uint8Array): void {
    if (this.dirSet.has(normalise(path))) throw new Error(IS_A_DIRECTORY);
    if (!this.dirSet.has(parentOf(path))) throw new Error(NOT_FOUND);
    this.fileMap.set(path, bytes);
  }

  private mkdirAll(path: string): void {
    let dir = normalise(path);
    while (dir !== "/" && dir !== "" && !this.dirSet.has(dir)) {
      if (this.fileMap.has(dir)) throw new Error(ALREADY_EXISTS);
      this.dirSet.add(dir);
      dir = parentOf(dir);
    }
  }

  private check(op: FsOperation, path: string): void {
    const index = this.failures.findIndex((f) => f.op === op && f.path === path);
    if (index < 0) return;
    const failure = this.failures[index];
    if (failure.once) this.failures.splice(index, 1);
    throw new Error(failure.message);
  }
}

function normalise(path: string): string {
  if (path === "/" || path === "") return "/";
  return path.replace(/\/+$/, "");
}

function parentOf(path: string): string {
  const p = normalise(path);
  const cut = p.lastIndexOf("/");
  return cut <= 0 ? "/" : p.slice(0, cut);
}
