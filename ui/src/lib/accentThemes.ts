export interface AccentTheme {
  key: string;
  name: string;
  hex: string;
  rgb: string;
}

const table: [string, string, string, string][] = [
  ["red", "Red", "#FB2C36", "251, 44, 54"],
  ["orange", "Orange", "#FF6900", "255, 105, 0"],
  ["amber", "Amber", "#FE9A00", "254, 154, 0"],
  ["yellow", "Yellow", "#F0B100", "240, 177, 0"],
  ["pastel_yellow", "Pastel Yellow", "#FFDF20", "255, 223, 32"],
  ["pastel_orange", "Pastel Orange", "#FFB86A", "255, 184, 106"],
  ["lime", "Lime", "#7CCF00", "124, 207, 0"],
  ["light_green", "Light Green", "#7BF1A8", "123, 241, 168"],
  ["slime", "Slime", "#BBF451", "187, 244, 81"],
  ["green", "Green", "#00C950", "0, 201, 80"],
  ["emerald", "Emerald", "#00BC7D", "0, 188, 125"],
  ["teal", "Teal", "#00BBA7", "0, 187, 167"],
  ["ice", "Ice", "#46EDD5", "70, 237, 213"],
  ["cyan", "Cyan", "#00B8DB", "0, 184, 219"],
  ["sky", "Sky", "#00BCFF", "0, 188, 255"],
  ["pastel_blue", "Pastel Blue", "#90C4FC", "144, 196, 252"],
  ["blue", "Blue", "#2B7FFF", "43, 127, 255"],
  ["midnight_blue", "Midnight Blue", "#193CB8", "25, 60, 184"],
  ["indigo", "Indigo", "#615FFF", "97, 95, 255"],
  ["light_violet", "Light Violet", "#C27AFF", "194, 122, 255"],
  ["violet", "Violet", "#8E51FF", "142, 81, 255"],
  ["purple", "Purple", "#AD46FF", "173, 70, 255"],
  ["magneta", "Magneta", "#FF1AC6", "255, 26, 198"],
  ["fuchsia", "Fuchsia", "#E12AFB", "225, 42, 251"],
  ["pastel_purple", "Pastel Purple", "#DAB2FF", "218, 178, 255"],
  ["light_pink", "Light Pink", "#FDA5D5", "253, 165, 213"],
  ["pink", "Pink", "#F6339A", "246, 51, 154"],
  ["rose", "Rose", "#FF2056", "255, 32, 86"],
  ["dark_rose", "Dark Rose", "#C60036", "198, 0, 54"],
  ["dynamic", "Dynamic", "#FFFFFF", "255, 255, 255"],
];

/** The accent themes in display order; the key is what the upload service stores. */
export const accentThemes: AccentTheme[] = table.map(([key, name, hex, rgb]) => ({ key, name, hex, rgb }));

const WHITE = { hex: "#ffffff", rgb: "255, 255, 255" };

export function findTheme(key: string | null | undefined): { hex: string; rgb: string } {
  if (!key) return WHITE;
  return accentThemes.find((t) => t.key === key) ?? WHITE;
}

export function parseRgb(rgb: string): [number, number, number] {
  const [r, g, b] = rgb.split(",").map((v) => Number(v.trim()));
  return [r, g, b];
}

/** WCAG 2 relative luminance of 0..255 channels. */
export function relativeLuminance(r: number, g: number, b: number): number {
  const lin = (v: number) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** Black text only when the accent is brighter than 0.45; exactly 0.45 keeps white. */
export function accentTextFor(luminance: number): string {
  return luminance > 0.45 ? "#000000" : "#ffffff";
}

export function applyAccentTheme(key: string | null | undefined): void {
  const theme = findTheme(key);
  const root = document.documentElement.style;
  root.setProperty("--accent", theme.hex);
  root.setProperty("--accent-rgb", theme.rgb);
  root.setProperty("--accent-text", accentTextFor(relativeLuminance(...parseRgb(theme.rgb))));
}

/** The ambient background's second colour: each channel mixed 42 % toward (52, 68, 175). */
export function ambientMix(rgb: [number, number, number]): [number, number, number] {
  const toward = [52, 68, 175];
  return rgb.map((c, i) => Math.round(0.58 * c + 0.42 * toward[i])) as [number, number, number];
}
