import { applyAccentTheme } from "../lib/accentThemes";
import { authStore } from "../lib/stores";
import type { AuthStatus } from "../lib/types";

const THEME_KEY = "theme";

export function storedTheme(): string | null {
  try {
    return localStorage.getItem(THEME_KEY);
  } catch {
    return null;
  }
}

/** Takes a status into the auth store and makes its account's accent theme the page's accent. */
export function applyAuthStatus(status: AuthStatus): void {
  authStore.getState().setAuth(status);
  const theme = status?.account?.theme ?? null;
  applyAccentTheme(theme);
  try {
    if (theme) localStorage.setItem(THEME_KEY, theme);
    else localStorage.removeItem(THEME_KEY);
  } catch {
    // storage may be unavailable; the accent is applied all the same
  }
}
