// The language table: ISO 639-1 codes (or the code Whisper uses) with English names and
// ISO 639-2 codes, and the helpers that read, name, convert and guess languages.
// Every comparison ignores case.

export interface Language {
  code: string;
  name: string;
  /** ISO 639-2: the terminology code first, then the bibliographic code where it differs. */
  iso3?: readonly string[];
}

/** An undetermined language; screens also use it for automatic detection. */
export const UNDETERMINED_LANGUAGE = "und";

export const LANGUAGES: readonly Language[] = [
  { code: "af", name: "Afrikaans", iso3: ["afr"] },
  { code: "am", name: "Amharic", iso3: ["amh"] },
  { code: "ar", name: "Arabic", iso3: ["ara"] },
  { code: "as", name: "Assamese", iso3: ["asm"] },
  { code: "az", name: "Azerbaijani", iso3: ["aze"] },
  { code: "ba", name: "Bashkir", iso3: ["bak"] },
  { code: "be", name: "Belarusian", iso3: ["bel"] },
  { code: "bg", name: "Bulgarian", iso3: ["bul"] },
  { code: "bn", name: "Bengali", iso3: ["ben"] },
  { code: "bo", name: "Tibetan", iso3: ["bod", "tib"] },
  { code: "br", name: "Breton", iso3: ["bre"] },
  { code: "bs", name: "Bosnian", iso3: ["bos"] },
  { code: "ca", name: "Catalan", iso3: ["cat"] },
  { code: "cs", name: "Czech", iso3: ["ces", "cze"] },
  { code: "cy", name: "Welsh", iso3: ["cym", "wel"] },
  { code: "da", name: "Danish", iso3: ["dan"] },
  { code: "de", name: "German", iso3: ["deu", "ger"] },
  { code: "el", name: "Greek", iso3: ["ell", "gre"] },
  { code: "en", name: "English", iso3: ["eng"] },
  { code: "es", name: "Spanish", iso3: ["spa"] },
  { code: "et", name: "Estonian", iso3: ["est"] },
  { code: "eu", name: "Basque", iso3: ["eus", "baq"] },
  { code: "fa", name: "Persian", iso3: ["fas", "per"] },
  { code: "fi", name: "Finnish", iso3: ["fin"] },
  { code: "fo", name: "Faroese", iso3: ["fao"] },
  { code: "fr", name: "French", iso3: ["fra", "fre"] },
  { code: "gl", name: "Galician", iso3: ["glg"] },
  { code: "gu", name: "Gujarati", iso3: ["guj"] },
  { code: "ha", name: "Hausa", iso3: ["hau"] },
  { code: "haw", name: "Hawaiian" },
  { code: "he", name: "Hebrew", iso3: ["heb"] },
  { code: "hi", name: "Hindi", iso3: ["hin"] },
  { code: "hr", name: "Croatian", iso3: ["hrv"] },
  { code: "ht", name: "Haitian Creole", iso3: ["hat"] },
  { code: "hu", name: "Hungarian", iso3: ["hun"] },
  { code: "hy", name: "Armenian", iso3: ["hye", "arm"] },
  { code: "id", name: "Indonesian", iso3: ["ind"] },
  { code: "is", name: "Icelandic", iso3: ["isl", "ice"] },
  { code: "it", name: "Italian", iso3: ["ita"] },
  { code: "ja", name: "Japanese", iso3: ["jpn"] },
  { code: "jw", name: "Javanese", iso3: ["jav"] },
  { code: "ka", name: "Georgian", iso3: ["kat", "geo"] },
  { code: "kk", name: "Kazakh", iso3: ["kaz"] },
  { code: "km", name: "Khmer", iso3: ["khm"] },
  { code: "kn", name: "Kannada", iso3: ["kan"] },
  { code: "ko", name: "Korean", iso3: ["kor"] },
  { code: "la", name: "Latin", iso3: ["lat"] },
  { code: "lb", name: "Luxembourgish", iso3: ["ltz"] },
  { code: "ln", name: "Lingala", iso3: ["lin"] },
  { code: "lo", name: "Lao", iso3: ["lao"] },
  { code: "lt", name: "Lithuanian", iso3: ["lit"] },
  { code: "lv", name: "Latvian", iso3: ["lav"] },
  { code: "mg", name: "Malagasy", iso3: ["mlg"] },
  { code: "mi", name: "Maori", iso3: ["mri", "mao"] },
  { code: "mk", name: "Macedonian", iso3: ["mkd", "mac"] },
  { code: "ml", name: "Malayalam", iso3: ["mal"] },
  { code: "mn", name: "Mongolian", iso3: ["mon"] },
  { code: "mr", name: "Marathi", iso3: ["mar"] },
  { code: "ms", name: "Malay", iso3: ["msa", "may"] },
  { code: "mt", name: "Maltese", iso3: ["mlt"] },
  { code: "my", name: "Myanmar", iso3: ["mya", "bur"] },
  { code: "ne", name: "Nepali", iso3: ["nep"] },
  { code: "nl", name: "Dutch", iso3: ["nld", "dut"] },
  { code: "nn", name: "Nynorsk", iso3: ["nno"] },
  { code: "no", name: "Norwegian", iso3: ["nor"] },
  { code: "oc", name: "Occitan", iso3: ["oci"] },
  { code: "pa", name: "Punjabi", iso3: ["pan"] },
  { code: "pl", name: "Polish", iso3: ["pol"] },
  { code: "ps", name: "Pashto", iso3: ["pus"] },
  { code: "pt", name: "Portuguese", iso3: ["por"] },
  { code: "ro", name: "Romanian", iso3: ["ron", "rum"] },
  { code: "ru", name: "Russian", iso3: ["rus"] },
  { code: "sa", name: "Sanskrit", iso3: ["san"] },
  { code: "sd", name: "Sindhi", iso3: ["snd"] },
  { code: "si", name: "Sinhala", iso3: ["sin"] },
  { code: "sk", name: "Slovak", iso3: ["slk", "slo"] },
  { code: "sl", name: "Slovenian", iso3: ["slv"] },
  { code: "sn", name: "Shona", iso3: ["sna"] },
  { code: "so", name: "Somali", iso3: ["som"] },
  { code: "sq", name: "Albanian", iso3: ["sqi", "alb"] },
  { code: "sr", name: "Serbian", iso3: ["srp"] },
  { code: "su", name: "Sundanese", iso3: ["sun"] },
  { code: "sv", name: "Swedish", iso3: ["swe"] },
  { code: "sw", name: "Swahili", iso3: ["swa"] },
  { code: "ta", name: "Tamil", iso3: ["tam"] },
  { code: "te", name: "Telugu", iso3: ["tel"] },
  { code: "tg", name: "Tajik", iso3: ["tgk"] },
  { code: "th", name: "Thai", iso3: ["tha"] },
  { code: "tk", name: "Turkmen", iso3: ["tuk"] },
  { code: "tl", name: "Tagalog", iso3: ["tgl"] },
  { code: "tr", name: "Turkish", iso3: ["tur"] },
  { code: "tt", name: "Tatar", iso3: ["tat"] },
  { code: "uk", name: "Ukrainian", iso3: ["ukr"] },
  { code: "ur", name: "Urdu", iso3: ["urd"] },
  { code: "uz", name: "Uzbek", iso3: ["uzb"] },
  { code: "vi", name: "Vietnamese", iso3: ["vie"] },
  { code: "yi", name: "Yiddish", iso3: ["yid"] },
  { code: "yo", name: "Yoruba", iso3: ["yor"] },
  { code: "yue", name: "Cantonese" },
  { code: "zh", name: "Chinese", iso3: ["zho", "chi"] },
];

/** Dotted file-name parts that never count as a language. */
export const FILE_NAME_LANGUAGE_NOISE: ReadonlySet<string> = new Set(["sd", "hd", "cc", "sdh", "forced", "full", "default"]);

/** Every code, two- or three-letter, to its English name. */
export const languageNames: ReadonlyMap<string, string> = (() => {
  const names = new Map<string, string>([[UNDETERMINED_LANGUAGE, "Unknown"]]);
  for (const row of LANGUAGES) {
    names.set(row.code, row.name);
    for (const code of row.iso3 ?? []) names.set(code, row.name);
  }
  return names;
})();

export interface LanguageOption {
  value: string;
  label: string;
}

/** One option per language, sorted by name. */
export const languageOptions: readonly LanguageOption[] = LANGUAGES.map((row) => ({ value: row.code, label: row.name })).sort(
  (a, b) => a.label.localeCompare(b.label),
);

function findRow(code: string): Language | undefined {
  const wanted = code.toLowerCase();
  return LANGUAGES.find((row) => row.code === wanted || (row.iso3 ?? []).includes(wanted));
}

export function isUndeterminedLanguage(code: string): boolean {
  return code === "" || code.toLowerCase() === UNDETERMINED_LANGUAGE;
}

/** The table's code for a two- or three-letter code; the empty text for "und" or an unknown code. */
export function toIso6391(code: string): string {
  if (isUndeterminedLanguage(code)) return "";
  return findRow(code)?.code ?? "";
}

/** The ISO 639-2 terminology code; the empty text when there is none. */
export function toIso6392(code: string): string {
  if (isUndeterminedLanguage(code)) return "";
  const row = findRow(code);
  if (!row) return "";
  if (row.iso3 && row.iso3.length > 0) return row.iso3[0];
  return row.code.length === 3 ? row.code : "";
}

export function isKnownLanguageCode(code: string): boolean {
  return languageNames.has(code.toLowerCase());
}

/**
 * A name split before a last ".{code}" that the table knows ("Film.en" gives "Film" and "en");
 * a name without one is all base, with the language "".
 */
export function splitLanguageSuffix(name: string): { base: string; language: string } {
  const dot = name.lastIndexOf(".");
  if (dot >= 0 && isKnownLanguageCode(name.slice(dot + 1))) return { base: name.slice(0, dot), language: name.slice(dot + 1) };
  return { base: name, language: "" };
}

/** The English name; "Unknown" for the empty code; else the code in upper case. */
export function languageName(code: string): string {
  if (code === "") return "Unknown";
  return languageNames.get(code.toLowerCase()) ?? code.toUpperCase();
}

/** Whether the code names a language other than English. */
export function isForeignLanguage(code: string): boolean {
  const name = languageNames.get(code.toLowerCase());
  return name !== undefined && name !== "English" && name !== "Unknown";
}

/**
 * The language a file name carries, as in "Movie.en.forced.srt": the dotted parts from the
 * one before the extension back to the first, skipping noise words; the first known code,
 * lower-cased; the empty text when there is none.
 */
export function languageFromFileName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const parts = name.split(".");
  for (let i = parts.length - 2; i >= 0; i--) {
    const part = parts[i].toLowerCase();
    if (FILE_NAME_LANGUAGE_NOISE.has(part)) continue;
    if (languageNames.has(part)) return part;
  }
  return "";
}
