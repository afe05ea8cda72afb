// Random ids of the workflow documents and runs: a prefix, "-" and a random UUID.

/**
 * "{prefix}-{uuid}"; where the platform has no UUID generator, the time in milliseconds in
 * base 36, "-" and a random fraction's base-36 digits.
 */
export function randomId(prefix: string): string {
  const cryptoApi = globalThis.crypto as Crypto | undefined;
  if (cryptoApi && typeof cryptoApi.randomUUID === "function") return `${prefix}-${cryptoApi.randomUUID()}`;
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}
