// Build configuration of the page: the application's version and the outside addresses it
// opens. The addresses are configuration values, kept here in one place.

export const APP_VERSION = "3.0.0";

/** The maker's website (Help > Visit Website, About). */
export const WEBSITE_URL = "https://quillora.invalid/";

/** The documentation page (Help > Documentation, About). */
export const DOCS_URL = "https://quillora.invalid/docs";

/** The product's page on an outside review service (status footer). */
export const REVIEW_URL = "https://reviews.quillora.invalid/quillora";
