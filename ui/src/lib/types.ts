export interface Hotkeys {
  screenshot?: string;
  saveClip?: string;
  record?: string;
  regionScreenshot?: string;
  recordArea?: string;
}

export interface Settings {
  hotkeys?: Hotkeys;
  clipLengthSec?: number;
  fps?: number;
  resolution?: string;
  privacy?: string;
  copyAfterCapture?: boolean;
  [key: string]: unknown;
}

export interface Account {
  username?: string | null;
  nickname?: string | null;
  avatar?: string | null;
  verified?: boolean;
  plan?: string | null;
  theme?: string | null;
  [key: string]: unknown;
}

export interface AuthStatus {
  authenticated: boolean;
  username?: string | null;
  account?: Account | null;
}

export interface Monitor {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
  viewWidth: number;
  viewHeight: number;
  monitor?: number;
  fracX?: number;
  fracY?: number;
  fracW?: number;
  fracH?: number;
}
