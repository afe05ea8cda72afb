// The files that belong together by name in one folder: the video a subtitle file was made
// for ("Film.en.srt" beside "Film.mkv") and the subtitle files beside a video. The workflows'
// sync and embed steps and the Sync tool look them up here.
import { dirName, files, type DirEntry } from "../../shell/bridge/pageServices";
import { fileName, siblingPath, stripExtension } from "../../shell/kit/format";
import { isSubtitlePath, isVideoPath } from "../../media/mediaKinds";

export type ListFolder = (folder: string) => Promise<DirEntry[]>;

const lowerStem = (name: string) => stripExtension(name).toLowerCase();

/** The stem is the other's stem, or begins with it followed by a dot ("film.en" for "film"). */
function belongsTo(stem: string, baseStem: string): boolean {
  return stem === baseStem || stem.startsWith(`${baseStem}.`);
}

/** The files of a folder, one level deep; none when it cannot be listed. */
async function filesIn(folder: string, list: ListFolder): Promise<string[] | null> {
  try {
    return (await list(folder)).filter((entry) => entry.isFile).map((entry) => entry.name);
  } catch {
    return null;
  }
}

/**
 * The video beside a subtitle file whose name the subtitle's name starts with; of several,
 * the one with the longest name. Null without a folder, without a match or when the folder
 * cannot be listed.
 */
export async function findSiblingVideo(subtitlePath: string, list: ListFolder = files.readDir): Promise<string | null> {
  const folder = dirName(subtitlePath);
  if (folder === "") return null;
  const names = await filesIn(folder, list);
  if (names === null) return null;
  const stem = lowerStem(fileName(subtitlePath));
  const videos = names.filter((name) => isVideoPath(name) && belongsTo(stem, lowerStem(name)));
  videos.sort((a, b) => b.length - a.length);
  return videos.length > 0 ? siblingPath(subtitlePath, videos[0]) : null;
}

/**
 * The subtitle files in the video's own folder (not below it) named after the video, such as
 * "Film.srt" and "Film.en.srt" for "Film.mkv", sorted by name; dot files are left out.
 */
export async function findSiblingSubtitles(videoPath: string, list: ListFolder = files.readDir): Promise<string[]> {
  const folder = dirName(videoPath);
  if (folder === "") return [];
  const names = (await filesIn(folder, list)) ?? [];
  const stem = lowerStem(fileName(videoPath));
  return names
    .filter((name) => !name.startsWith(".") && isSubtitlePath(name) && belongsTo(lowerStem(name), stem))
    .sort()
    .map((name) => siblingPath(videoPath, name));
}
