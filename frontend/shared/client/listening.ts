// One abort signal per effect ends everything the effect listens to: DOM listeners take it as
// their `signal` option, facade subscriptions and other removers are handed to `removeOnAbort`.
export function removeOnAbort(signal: AbortSignal, ...removers: (() => void)[]): void {
  for (const remove of removers) {
    if (signal.aborted) remove();
    else signal.addEventListener("abort", remove, { once: true });
  }
}
