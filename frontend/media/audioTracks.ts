// How an audio track is named to the user, and which track of a file counts as its default:
// the workflow steps, the Sync tool and the dubbing dialogs all choose and show tracks this way.
import { languageName, toIso6391 } from "../shell/languages";
import type { AudioTrack } from "./mediaKinds";

const CHANNEL_LAYOUTS: Readonly<Record<number, string>> = { 1: "Mono", 2: "2.0", 6: "5.1", 8: "7.1" };

/** "Mono", "2.0", "5.1", "7.1" or "{n} ch"; "" for an unknown count. */
export function channelLayoutName(channels: number): string {
  if (!Number.isInteger(channels) || channels <= 0) return "";
  return CHANNEL_LAYOUTS[channels] ?? `${channels} ch`;
}

/** The table's code of the track's language; "" when it is unknown. */
export function trackLanguage(track: Pick<AudioTrack, "language">): string {
  return toIso6391(track.language ?? "");
}

/**
 * "English · Main (AAC 5.1)": the language name (or "Track {n}" when unknown), the title when it
 * says something else, then what is known of the codec and the channel layout.
 */
export function describeAudioTrack(track: AudioTrack, position: number): string {
  const language = trackLanguage(track);
  const name = language === "" ? `Track ${position + 1}` : languageName(language);
  const title = (track.title ?? "").trim();
  const facts = [(track.codec ?? "").trim(), channelLayoutName(track.channels)].filter((fact) => fact !== "");
  return `${name}${title !== "" && title !== name ? ` · ${title}` : ""}${facts.length > 0 ? ` (${facts.join(" ")})` : ""}`;
}

/** "track {n} ({description})", the way reasons name a track. */
export function trackPhrase(tracks: readonly AudioTrack[], position: number): string {
  return `track ${position + 1} (${describeAudioTrack(tracks[position], position)})`;
}

const COMMENTARY = /commentary|descriptive|audio description/i;

/** A commentary or audio-description track, by its title. */
export function isCommentaryTrack(track: Pick<AudioTrack, "title">): boolean {
  return COMMENTARY.test(track.title ?? "");
}

/**
 * The position of the track a file plays by default, passing over commentaries unless every
 * track is one. With a known preferred language the tracks in that language come first: the
 * one flagged default among them, else the first. 0 for a file without tracks.
 */
export function defaultAudioTrackIndex(tracks: readonly AudioTrack[], preferredLanguage = ""): number {
  const positions = tracks.map((_, position) => position);
  const plain = positions.filter((position) => !isCommentaryTrack(tracks[position]));
  const candidates = plain.length > 0 ? plain : positions;
  const pick = (among: number[]) => among.find((position) => tracks[position].default) ?? among[0];
  const preferred = toIso6391(preferredLanguage);
  if (preferred !== "") {
    const wanted = languageName(preferred);
    const inLanguage = candidates.filter((position) => {
      const language = trackLanguage(tracks[position]);
      return language !== "" && languageName(language) === wanted;
    });
    if (inLanguage.length > 0) return pick(inLanguage);
  }
  return pick(candidates) ?? 0;
}
