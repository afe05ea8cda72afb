// The Church Profiles in the application-data folder "church_profiles", one file "{id}.json"
// each, written whole (".tmp" + rename). A profile's vocabulary is fed to transcription, whose
// prompt limit it must respect: a longer one is refused before anything is written.
import { writeJsonAtomic } from "../../shell/atomicWrite";
import { failureText } from "../../shell/bridge/bridge";
import { files, paths } from "../../shell/bridge/pageServices";
import { createStore, type ReadableStore } from "../../shell/store";
import { VOCABULARY_LIMIT, vocabularyLength } from "../../transcribe/vocabulary";
import { isChurchId, readChurchProfile, type ChurchProfile } from "./sermonRecords";

export const CHURCH_PROFILES_FOLDER = "church_profiles";

const JSON_EXTENSION = ".json";

/** The refusal of a vocabulary over the limit, with the locale's digit grouping. */
export function vocabularyLimitError(length: number): string {
  return `Church vocabulary is over the ${VOCABULARY_LIMIT.toLocaleString()} character limit (${length.toLocaleString()} characters). Shorten it before saving.`;
}

export class ChurchProfileStore {
  private readonly changes = createStore(0);

  /** Counts the saves and deletions, so lists can follow them. */
  readonly revision: ReadableStore<number> = { getSnapshot: this.changes.getSnapshot, subscribe: this.changes.subscribe };

  /** The folder, made with its parents when missing (also when removed while the program runs). */
  private async ensureFolder(): Promise<string> {
    const folder = paths.join(await paths.appDataDir(), CHURCH_PROFILES_FOLDER);
    await files.mkdir(folder, { recursive: true });
    return folder;
  }

  private async profilePath(id: string): Promise<string> {
    return paths.join(await this.ensureFolder(), `${id}${JSON_EXTENSION}`);
  }

  /** Every readable profile, by name in the locale's order. */
  listProfiles = async (): Promise<ChurchProfile[]> => {
    const folder = await this.ensureFolder();
    const ids = (await files.readDir(folder))
      .filter((entry) => entry.isFile && entry.name.endsWith(JSON_EXTENSION))
      .map((entry) => entry.name.slice(0, -JSON_EXTENSION.length))
      .filter(isChurchId);
    const profiles: ChurchProfile[] = [];
    for (const id of ids) {
      const path = paths.join(folder, `${id}${JSON_EXTENSION}`);
      try {
        profiles.push(readChurchProfile(JSON.parse(await files.readText(path)), id));
      } catch (error) {
        console.warn(`[churchProfileStore] Skipping unreadable profile ${path}:`, failureText(error));
      }
    }
    return profiles.sort((a, b) => a.name.localeCompare(b.name));
  };

  /** The profile, or null when there is none under that id (or the id is not a profile id). */
  loadProfile = async (id: string): Promise<ChurchProfile | null> => {
    if (!isChurchId(id)) return null;
    let path = "";
    try {
      path = await this.profilePath(id);
      if (!(await files.exists(path))) return null;
      return readChurchProfile(JSON.parse(await files.readText(path)), id);
    } catch (error) {
      console.warn(`[churchProfileStore] Could not read profile ${path || id}:`, failureText(error));
      return null;
    }
  };

  /** Writes the profile; refuses a vocabulary over the limit (counted after trimming). */
  saveProfile = async (profile: ChurchProfile): Promise<void> => {
    const length = vocabularyLength(profile.vocabulary);
    if (length > VOCABULARY_LIMIT) throw new Error(vocabularyLimitError(length));
    if (!isChurchId(profile.id)) throw new Error(`"${profile.id}" is not a Church Profile id.`);
    await writeJsonAtomic(await this.profilePath(profile.id), profile);
    this.changes.set(this.changes.getSnapshot() + 1);
  };

  /** Removes the profile's file; sermons that use it keep its id. */
  deleteProfile = async (id: string): Promise<void> => {
    if (!isChurchId(id)) return;
    const path = await this.profilePath(id);
    if (await files.exists(path)) await files.remove(path);
    this.changes.set(this.changes.getSnapshot() + 1);
  };
}

/** The page's one store of Church Profiles. */
export const churchProfileStore = new ChurchProfileStore();
