import { describe, expect, it, vi } from "vitest";
import { removeOnAbort } from "./listening";

describe("removeOnAbort", () => {
  it("runs each remover once when the signal aborts", () => {
    const effect = new AbortController();
    const first = vi.fn();
    const second = vi.fn();
    removeOnAbort(effect.signal, first, second);
    expect(first).not.toHaveBeenCalled();
    effect.abort();
    effect.abort();
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("removes at once what is handed over after the abort", () => {
    const effect = new AbortController();
    effect.abort();
    const remove = vi.fn();
    removeOnAbort(effect.signal, remove);
    expect(remove).toHaveBeenCalledTimes(1);
  });
});
