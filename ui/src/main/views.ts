export type View = "home" | "gallery" | "local" | "account" | "settings";
