// The runs of the three input steps: the user's files and folders turned into one item per file,
// with every entry that cannot be used skipped with its reason, and each item's values loaded.
import { failureText } from "../../shell/bridge/bridge";
import { convertibleExtensions, mediaExtensions, subtitleExtensions } from "../../media/mediaKinds";
import {
  countWords,
  extensionListText,
  fileNameLanguage,
  fileNameOf,
  hasExtensionIn,
  normalisePath,
  relativeFolder,
} from "../model/actionRules";
import type { ExpandContext, ExpandResult, InputItem, PathFacts, StepOutputs } from "../model/actionTypes";
import type { RawSubtitleFileValue, SubtitlesValue } from "../model/portValues";
import type { WorkflowConfig } from "../model/types";
import { isOn } from "./configValues";

const EMPTY_ENTRY = "An empty entry.";
const MISSING = "Does not exist, or the app has no permission to see it.";
const GONE = "The file is no longer there.";

type Skip = { path: string; reason: string };
type Load = (context: ExpandContext) => Promise<StepOutputs>;

/** Items unique by normalised path, in first-seen order; a file added directly wins over the same file found in a folder. */
class ItemList {
  private readonly byPath = new Map<string, InputItem>();

  add(item: InputItem): void {
    const key = normalisePath(item.path);
    const earlier = this.byPath.get(key);
    if (earlier === undefined || (earlier.viaFolder && !item.viaFolder)) this.byPath.set(key, item);
  }

  get items(): InputItem[] {
    return [...this.byPath.values()];
  }
}

function item(path: string, relativeDir: string, viaFolder: boolean, load: Load): InputItem {
  return { key: normalisePath(path), label: fileNameOf(path), path, relativeDir, viaFolder, load };
}

function pathEntries(config: WorkflowConfig): string[] {
  return Array.isArray(config.paths) ? config.paths.filter((path): path is string => typeof path === "string") : [];
}

/** A folder's files as the listing gives them, only those directly inside unless subfolders are included. */
function keptFiles(listing: readonly string[], folder: string, includeSubfolders: boolean): { path: string; relativeDir: string }[] {
  return listing
    .map((path) => ({ path, relativeDir: relativeFolder(path, folder) }))
    .filter((file) => includeSubfolders || (file.relativeDir === "" && isInside(file.path, folder)));
}

function isInside(file: string, folder: string): boolean {
  return normalisePath(file).startsWith(`${normalisePath(folder)}/`);
}

/** What each kind of input list needs to know. */
interface ListKind {
  /** "video or audio", "subtitle" */
  noun: string;
  extensions: readonly string[];
  list(context: ExpandContext, folder: string): Promise<string[]>;
  /** A failing path lookup is reported as such, else as a missing path. */
  reportsLookupFailure: boolean;
  emptyFolder(includeSubfolders: boolean): string;
  notListed: string;
  /** The item for a file (an image subtitle file may be answered by its pair). */
  item(context: ExpandContext, path: string, relativeDir: string, viaFolder: boolean): Promise<InputItem>;
}

async function expandEntries(kind: ListKind, config: WorkflowConfig, context: ExpandContext): Promise<ExpandResult> {
  const includeSubfolders = isOn(config, "includeSubfolders");
  const list = new ItemList();
  const skipped: Skip[] = [];
  for (const entry of pathEntries(config)) {
    if (entry.trim() === "") {
      skipped.push({ path: entry, reason: EMPTY_ENTRY });
      continue;
    }
    let facts: PathFacts;
    try {
      facts = await context.host.pathInfo(entry);
    } catch (error) {
      skipped.push({ path: entry, reason: kind.reportsLookupFailure ? `Could not be read: ${failureText(error)}` : MISSING });
      continue;
    }
    if (!facts.exists) {
      skipped.push({ path: entry, reason: MISSING });
    } else if (facts.isDirectory) {
      let listing: string[];
      try {
        listing = await kind.list(context, entry);
      } catch (error) {
        skipped.push({ path: entry, reason: `The folder could not be scanned: ${failureText(error)}` });
        continue;
      }
      const files = keptFiles(listing, entry, includeSubfolders);
      if (files.length === 0) skipped.push({ path: entry, reason: kind.emptyFolder(includeSubfolders) });
      for (const file of files) list.add(await kind.item(context, file.path, file.relativeDir, true));
    } else if (hasExtensionIn(entry, kind.extensions)) {
      list.add(await kind.item(context, entry, "", false));
    } else {
      skipped.push({ path: entry, reason: kind.notListed });
    }
  }
  return { items: list.items, skipped };
}

/** The file's facts, failing with "The file is no longer there." unless it is still a file. */
async function stillThere(context: ExpandContext, path: string): Promise<void> {
  const facts = await context.host.pathInfo(path).catch(() => null);
  if (!facts?.exists || !facts.isFile) throw new Error(GONE);
}

function pathListKind(noun: string, extensions: readonly string[], list: ListKind["list"], load: (path: string) => Load): ListKind {
  return {
    noun,
    extensions,
    list,
    reportsLookupFailure: true,
    emptyFolder: (includeSubfolders) =>
      includeSubfolders ? `No ${noun} files.` : `No ${noun} files directly in this folder (subfolders are not included).`,
    notListed: `Not a supported ${noun} file. Supported: ${extensionListText(extensions)}.`,
    item: async (_context, path, relativeDir, viaFolder) => item(path, relativeDir, viaFolder, load(path)),
  };
}

const mediaList = pathListKind(
  "video or audio",
  mediaExtensions,
  (context, folder) => context.host.listMedia(folder),
  (path) => async (context) => {
    await stillThere(context, path);
    return { media: { type: "media-file", path, name: fileNameOf(path) } };
  },
);

const subtitleList = pathListKind(
  "subtitle",
  subtitleExtensions,
  (context, folder) => context.host.listSubtitles(folder),
  (path) => async (context) => {
    const read = await context.host.readSubtitles(path);
    const subtitles: SubtitlesValue = {
      type: "subtitles",
      blocks: read.blocks,
      sourceFormat: read.format,
      ...(read.format === "ass" && read.assText !== undefined ? { assSource: read.assText } : {}),
      language: fileNameLanguage(path) || "und",
      origin: "file",
      sourcePath: path,
    };
    return { subtitles };
  },
);

/** "Film.idx" beside "Film.sub", in the letter case of the ".sub". */
export function idxBeside(subPath: string): string {
  const extension = subPath.slice(subPath.lastIndexOf(".") + 1);
  return `${subPath.slice(0, subPath.length - extension.length)}${extension === extension.toUpperCase() ? "IDX" : "idx"}`;
}

/**
 * An image subtitle file's format and the path that stands for it: a ".sub" with an ".idx" of the
 * same name beside it is VobSub, answered by the ".idx"; a ".sub" alone is MicroDVD.
 */
export async function convertibleFile(context: Pick<ExpandContext, "host">, path: string): Promise<{ path: string; format: RawSubtitleFileValue["format"] }> {
  const lower = path.toLowerCase();
  if (lower.endsWith(".sup")) return { path, format: "sup" };
  if (lower.endsWith(".idx")) return { path, format: "vobsub" };
  const idx = idxBeside(path);
  const facts = await context.host.pathInfo(idx).catch(() => null);
  return facts?.exists ? { path: idx, format: "vobsub" } : { path, format: "microdvd" };
}

const convertibleList: ListKind = {
  noun: "image subtitle",
  extensions: convertibleExtensions,
  list: (context, folder) => context.host.listConvertible(folder),
  reportsLookupFailure: false,
  emptyFolder: () => "No .sup, .idx or .sub files here.",
  notListed: "Not a .sup, .idx or .sub file. Text subtitles (SRT, WebVTT, ASS) go in the Subtitle files input.",
  async item(context, path, relativeDir, viaFolder) {
    const file = await convertibleFile(context, path);
    return item(file.path, relativeDir, viaFolder, async (loading) => {
      await stillThere(loading, file.path);
      const value: RawSubtitleFileValue = { type: "raw-subtitle-file", path: file.path, name: fileNameOf(file.path), format: file.format };
      return { file: value };
    });
  },
};

export const expandMedia = (config: WorkflowConfig, context: ExpandContext): Promise<ExpandResult> => expandEntries(mediaList, config, context);
export const expandSubtitles = (config: WorkflowConfig, context: ExpandContext): Promise<ExpandResult> =>
  expandEntries(subtitleList, config, context);
export const expandConvertible = (config: WorkflowConfig, context: ExpandContext): Promise<ExpandResult> =>
  expandEntries(convertibleList, config, context);

export function describeSubtitles(outputs: StepOutputs): string {
  const value = outputs.subtitles;
  return value?.type === "subtitles" ? countWords(value.blocks.length, "subtitle") : "";
}
