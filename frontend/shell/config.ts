// Build configuration of the page: the application's version and the outside addresses it
// opens. The addresses are configuration values, kept here in one place.

export const APP_VERSION = "3.0.0";

/** The maker's website (Help > Visit Website, About). */
export const WEBSITE_URL = "https://quillora.invalid/";

/** The documentation page (Help > Documentation, About). */
export const DOCS_URL = "https://quillora.invalid/docs";

/** The product's page on an outside review service (status footer). */
export const REVIEW_URL = "https://reviews.quillora.invalid/quillora";

declare global {
  interface Window {
    /**
     * The test server that stands in for every outside address of the page ("{base}/{role}"),
     * set by the host only in its test configuration.
     */
    __quilloraEndpointsBase?: string;
  }
}

/** The address of one outside role: the built-in one, or the test server's "{base}/{role}". */
export function pageEndpoint(role: string, builtIn: string): string {
  const base = globalThis.window?.__quilloraEndpointsBase;
  if (!base) return builtIn;
  return `${base.replace(/\/+$/, "")}/${role}`;
}

/**
 * An address under the reserved ".invalid" domain: a placeholder for a value that belongs to a
 * release build. Such an address is never requested (it cannot be resolved anyway).
 */
export function isPlaceholderAddress(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase().replace(/\.$/, "");
  } catch {
    return false;
  }
  return host === "invalid" || host.endsWith(".invalid");
}

/** The DeepSeek API host (role "ai-chat"). */
export const DEEPSEEK_API_BASE = "https://api.deepseek.com";

/** The chat-completions endpoint, under the API host or the test server. */
export function deepSeekChatEndpoint(): string {
  return `${pageEndpoint("ai-chat", DEEPSEEK_API_BASE)}/v1/chat/completions`;
}

/** Where a DeepSeek user makes an API key (AI Providers). */
export const DEEPSEEK_API_KEYS_URL = "https://platform.deepseek.com/api_keys";
