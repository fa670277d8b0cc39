import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeAll, expect, it, vi } from "vitest";
import { watchGlobalListeners } from "../shared/client/testing/listeners";
import type { Frames } from "./marquee_controller";
import { type MarqueeOptions, useMarqueeSelection } from "./use_marquee";

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

function Grid(props: MarqueeOptions) {
  useMarqueeSelection(props);
  return null;
}

it("leaves nothing listening when the grid goes mid-marquee", () => {
  const area = document.createElement("div");
  const host = document.createElement("div");
  area.append(host);
  document.body.replaceChildren(area);
  const steps: (() => void)[] = [];
  const frames: Frames = { request: (step) => steps.push(step), cancel: vi.fn() };
  const onSelect = vi.fn();
  const options: MarqueeOptions = {
    host,
    startArea: area,
    scroller: host,
    layout: { count: 4, columns: 2, columnWidth: 50, rowHeight: 50, gap: 0, topOffset: 0 },
    selected: [],
    canStart: true,
    onSelect,
    frames,
  };
  // React's own listeners come with the root.
  const root = createRoot(document.createElement("div"));
  const listeners = watchGlobalListeners();
  try {
    act(() => root.render(<Grid {...options} />));
    area.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 5, clientY: 5, bubbles: true }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 60, clientY: 60 }));
    expect(listeners.attached()).not.toEqual([]);
    act(() => root.unmount());
    expect(listeners.attached()).toEqual([]);
    onSelect.mockClear();
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 90, clientY: 90 }));
    for (const step of steps.splice(0)) step();
    expect(onSelect).not.toHaveBeenCalled();
  } finally {
    listeners.stop();
  }
});
