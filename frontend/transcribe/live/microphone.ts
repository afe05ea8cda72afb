// The microphones the web view offers, and what to tell the user when one cannot be opened.

export interface MicrophoneOption {
  value: string;
  label: string;
}

const BLOCKED =
  "Microphone access was blocked. Allow this app to use the microphone in your system settings (Windows: Privacy & security → Microphone), then try again.";
const NOT_FOUND = "No microphone was found. Connect one, or choose another in the list.";
const BUSY = "The microphone could not be opened. Another app may be using it exclusively.";

const SENTENCE_BY_NAME: Readonly<Record<string, string>> = {
  NotAllowedError: BLOCKED,
  SecurityError: BLOCKED,
  PermissionDeniedError: BLOCKED,
  NotFoundError: NOT_FOUND,
  DevicesNotFoundError: NOT_FOUND,
  OverconstrainedError: NOT_FOUND,
  NotReadableError: BUSY,
  AbortError: BUSY,
};

/** The sentence for a failure by its name; any other failure says its own message. */
export function describeMicrophoneError(error: unknown): string {
  const name = typeof error === "object" && error !== null && "name" in error ? String((error as { name: unknown }).name) : "";
  const known = SENTENCE_BY_NAME[name];
  if (known !== undefined) return known;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

const SYSTEM_ALIASES = new Set(["default", "communications"]);

/** The audio inputs by their own ids (the system's aliases left out); an empty list on failure. */
export async function listMicrophones(): Promise<MicrophoneOption[]> {
  try {
    const devices = await navigator.mediaDevices.enumerateDevices();
    const inputs = devices.filter((device) => device.kind === "audioinput" && device.deviceId !== "" && !SYSTEM_ALIASES.has(device.deviceId));
    return inputs.map((device, index) => ({ value: device.deviceId, label: device.label || `Microphone ${index + 1}` }));
  } catch {
    return [];
  }
}
