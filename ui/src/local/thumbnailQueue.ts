// Thumbnails are made natively, at most three at a time for the whole page: first for the cards
// near the screen, then for the others, each in the order the cards asked. A card that goes away
// before its turn withdraws its request.

export interface ThumbnailRequest {
  promise: Promise<string>;
  cancel(): void;
  /** Tells whether the asking card is near the screen. */
  setNear(near: boolean): void;
}

interface Waiting {
  path: string;
  near: boolean;
  resolve(v: string): void;
  reject(e: unknown): void;
}

export class ThumbnailQueue {
  inFlight = 0;
  readonly waiting: Waiting[] = [];
  constructor(
    private readonly fetch: (path: string) => Promise<string>,
    private readonly limit = 3,
  ) {}

  request(path: string): ThumbnailRequest {
    let entry!: Waiting;
    const promise = new Promise<string>((resolve, reject) => {
      entry = { path, near: false, resolve, reject };
    });
    this.waiting.push(entry);
    this.run();
    return {
      promise,
      cancel: () => {
        const at = this.waiting.indexOf(entry);
        if (at >= 0) this.waiting.splice(at, 1);
      },
      setNear: (near) => {
        entry.near = near;
      },
    };
  }

  private run() {
    while (this.inFlight < this.limit && this.waiting.length) {
      const near = this.waiting.findIndex((w) => w.near);
      const [next] = this.waiting.splice(Math.max(near, 0), 1);
      this.inFlight++;
      this.fetch(next.path)
        .then(next.resolve, next.reject)
        .finally(() => {
          this.inFlight--;
          this.run();
        });
    }
  }
}

export function formatFileSize(b: number): string {
  if (b < 1024) return `${b} B`;
  const units = ["KB", "MB", "GB"];
  let value = b / 1024;
  let i = 0;
  while (value >= 1024 && i < units.length - 1) {
    value /= 1024;
    i++;
  }
  return `${value.toFixed(1)} ${units[i]}`;
}
