// Runs one request at a time; values that arrive meanwhile replace each other and only the
// newest is sent once the running one has answered. A colour picker being dragged thus makes at
// most one settings write in flight, and the last colour shown is the one stored.
export class LatestOnly<T> {
  private running = false;
  private next: { value: T } | null = null;
  private idleWaiters: (() => void)[] = [];

  constructor(private readonly run: (value: T) => Promise<unknown>) {}

  submit(value: T): void {
    if (this.running) {
      this.next = { value };
      return;
    }
    void this.start(value);
  }

  // Resolves once nothing runs and nothing waits.
  idle(): Promise<void> {
    if (!this.running) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async start(value: T): Promise<void> {
    this.running = true;
    let current: T | undefined = value;
    while (current !== undefined || this.next) {
      if (current === undefined) {
        current = this.next!.value;
        this.next = null;
      }
      try {
        await this.run(current);
      } catch (err) {
        console.error("Setting the folder colour failed", err);
      }
      current = undefined;
    }
    this.running = false;
    for (const resolve of this.idleWaiters.splice(0)) resolve();
  }
}
