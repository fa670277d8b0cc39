// A reducer whose state handlers read at once: `dispatch` moves the state before it returns, so a
// second event in the same frame sees the first one's result; the component renders the state
// through `useReducerStore`.
import { useState, useSyncExternalStore } from "react";

export class ReducerStore<S, E> {
  private current: S;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly reduce: (state: S, event: E) => S,
    initial: S,
  ) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  dispatch = (event: E): void => {
    const next = this.reduce(this.current, event);
    if (next === this.current) return;
    this.current = next;
    for (const listener of this.listeners) listener();
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export function useReducerStore<S, E>(reduce: (state: S, event: E) => S, initial: S): [S, ReducerStore<S, E>] {
  const [store] = useState(() => new ReducerStore(reduce, initial));
  return [useSyncExternalStore(store.subscribe, () => store.state), store];
}
