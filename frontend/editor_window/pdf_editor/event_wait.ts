// Waiting for one event of pdf.js's event bus, giving up after a time.
export interface EventSource {
  on(name: string, listener: (event: never) => void, options?: { signal?: AbortSignal }): void;
}

// Resolves true when `name` arrives with `accept` holding for it, false after `timeoutMs`.
export function waitForEvent<T>(
  bus: EventSource,
  name: string,
  accept: (event: T) => boolean,
  timeoutMs: number,
): Promise<boolean> {
  const stop = new AbortController();
  return new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(false), timeoutMs);
    bus.on(
      name,
      ((event: T) => {
        if (!accept(event)) return;
        clearTimeout(timer);
        resolve(true);
      }) as (event: never) => void,
      { signal: stop.signal },
    );
  }).finally(() => stop.abort());
}
