// The web site the pages link to (key help, profile, posts). Set at build time through
// VITE_ZORVO_SITE; the default is the public site.
export const SITE_URL: string = (import.meta.env.VITE_ZORVO_SITE as string | undefined) || "https://zorvo.app";
