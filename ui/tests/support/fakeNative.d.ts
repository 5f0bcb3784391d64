import type { ZorvoNative } from "../../src/lib/bridge";

export type FakeAnswer =
  | { result?: unknown }
  | { error: unknown }
  | { defer: true }
  | ((args: Record<string, unknown>) => FakeAnswer);

export interface FakeNative extends ZorvoNative {
  __calls: { name: string; args: Record<string, unknown> }[];
  __windowCalls: string[];
  __opened: string[];
  __dragged: string[][];
  __copied: string[];
  __copiedPaths: string[];
  __emit(event: string, payload?: unknown): void;
  __listenerCount(event: string): number;
  __answer(name: string, answer: FakeAnswer | FakeAnswer[]): void;
  __settle(name: string, answer?: { result?: unknown } | { error: unknown }): boolean;
  __callsOf(name: string): Record<string, unknown>[];
}

export function createFakeNative(config?: {
  label?: string;
  answers?: Record<string, FakeAnswer | FakeAnswer[]>;
  assetBase?: string;
  unreadable?: string[];
}): FakeNative;
