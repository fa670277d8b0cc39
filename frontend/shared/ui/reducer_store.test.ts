import { describe, expect, it, vi } from "vitest";
import { ReducerStore } from "./reducer_store";

describe("ReducerStore", () => {
  it("moves the state before dispatch returns and tells its listeners of a change only", () => {
    const store = new ReducerStore((count: number, step: number) => count + step, 0);
    const heard = vi.fn();
    const stop = store.subscribe(heard);
    store.dispatch(2);
    expect(store.state).toBe(2);
    store.dispatch(0);
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    store.dispatch(1);
    expect(store.state).toBe(3);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
