// The languages the Whisper engine accepts, as select options. Automatic detection is not
// among them; screens that offer it add it themselves.
import { languageNames, type LanguageOption } from "../shell/languages";

const WHISPER_LANGUAGE_CODES = [
  "af", "am", "ar", "as", "az", "ba", "be", "bg", "bn", "bo", "br", "bs", "ca", "cs", "cy", "da", "de", "el", "en", "es",
  "et", "eu", "fa", "fi", "fo", "fr", "gl", "gu", "ha", "haw", "he", "hi", "hr", "ht", "hu", "hy", "id", "is", "it", "ja",
  "jw", "ka", "kk", "km", "kn", "ko", "la", "lb", "ln", "lo", "lt", "lv", "mg", "mi", "mk", "ml", "mn", "mr", "ms", "mt",
  "my", "ne", "nl", "nn", "no", "oc", "pa", "pl", "ps", "pt", "ro", "ru", "sa", "sd", "si", "sk", "sl", "sn", "so", "sq",
  "sr", "su", "sv", "sw", "ta", "te", "tg", "th", "tk", "tl", "tr", "tt", "uk", "ur", "uz", "vi", "yi", "yo", "yue", "zh",
] as const;

/** Each code labelled with its English name (the upper-cased code when the table lacks it), sorted by label. */
export const WhisperLanguageOptions: readonly LanguageOption[] = WHISPER_LANGUAGE_CODES.map((code) => ({
  value: code,
  label: languageNames.get(code) ?? code.toUpperCase(),
})).sort((a, b) => a.label.localeCompare(b.label));

/** Whether Whisper knows the code, whatever its case. */
export function isWhisperLanguage(code: string): boolean {
  const wanted = code.toLowerCase();
  return WhisperLanguageOptions.some((option) => option.value === wanted);
}
