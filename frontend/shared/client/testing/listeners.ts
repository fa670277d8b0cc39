// Records the listeners added to the window and the document while a test runs, to tell which are
// still attached: those neither removed nor ended by their abort signal.
import { vi } from "vitest";

interface Added {
  where: string;
  type: string;
  listener: unknown;
  capture: boolean;
  signal: AbortSignal | undefined;
}

const captureOf = (options: unknown) =>
  typeof options === "boolean" ? options : Boolean((options as AddEventListenerOptions | undefined)?.capture);

export function watchGlobalListeners(): { attached(): string[]; stop(): void } {
  const added: Added[] = [];
  const targets: [string, EventTarget][] = [
    ["window", window],
    ["document", document],
  ];
  const spies = targets.flatMap(([where, target]) => {
    const add = target.addEventListener.bind(target);
    const remove = target.removeEventListener.bind(target);
    return [
      vi.spyOn(target, "addEventListener").mockImplementation(((type: string, listener: unknown, options?: unknown) => {
        const signal = typeof options === "object" ? (options as AddEventListenerOptions | null)?.signal : undefined;
        added.push({ where, type, listener, capture: captureOf(options), signal });
        add(type, listener as EventListener, options as AddEventListenerOptions);
      }) as never),
      vi.spyOn(target, "removeEventListener").mockImplementation(((type: string, listener: unknown, options?: unknown) => {
        remove(type, listener as EventListener, options as EventListenerOptions);
        const at = added.findIndex(
          (each) => each.where === where && each.type === type && each.listener === listener && each.capture === captureOf(options),
        );
        if (at >= 0) added.splice(at, 1);
      }) as never),
    ];
  });
  return {
    attached: () => added.filter((each) => !each.signal?.aborted).map((each) => `${each.where} ${each.type}`),
    stop: () => {
      for (const spy of spies) spy.mockRestore();
    },
  };
}
