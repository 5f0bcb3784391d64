// Thumbnails are made natively, at most three at a time for the whole page and in the order the
// cards asked; a card that goes away before its turn withdraws its request.

export interface ThumbnailRequest {
  promise: Promise<string>;
  cancel(): void;
}

interface Waiting {
  path: string;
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
      entry = { path, resolve, reject };
    });
    this.waiting.push(entry);
    this.run();
    return {
      promise,
      cancel: () => {
        const at = this.waiting.indexOf(entry);
        if (at >= 0) this.waiting.splice(at, 1);
      },
    };
  }

  private run() {
    while (this.inFlight < this.limit && this.waiting.length) {
      const next = this.waiting.shift()!;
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
