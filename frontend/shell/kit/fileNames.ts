// What a file name may not be on Windows, for the features that name files after a user's
// text: the forbidden characters and the reserved device names.

/** Backslash, slash, colon, asterisk, question mark, double quotation mark, angle brackets, vertical bar and every control character. */
export const NOT_IN_FILE_NAMES = /[\\/:*?"<>|\p{Cc}]/gu;

const RESERVED_DEVICE_NAME = /^(con|prn|aux|nul|com\d|lpt\d)$/i;

/** Whether the name is one Windows keeps for a device (con, prn, aux, nul, com0–com9, lpt0–lpt9), in any case. */
export function isReservedDeviceName(name: string): boolean {
  return RESERVED_DEVICE_NAME.test(name);
}
