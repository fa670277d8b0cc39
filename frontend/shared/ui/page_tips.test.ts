import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { placeTip, startPageTips, TIP_DELAY_MS } from "./page_tips";

describe("placeTip", () => {
  const tip = { width: 60, height: 24 };
  const view = { width: 184, height: 272 };
  it.each([
    // [element box, left, top, below, arrow]
    ["centred above", { left: 62, top: 100, width: 60, height: 40 }, 62, 68, false, 30],
    ["kept 8 px from the left edge", { left: 0, top: 100, width: 40, height: 40 }, 8, 68, false, 12],
    ["kept 8 px from the right edge", { left: 150, top: 100, width: 34, height: 40 }, 116, 68, false, 50],
    ["below at the window's top", { left: 62, top: 10, width: 60, height: 30 }, 62, 48, true, 30],
    ["above at the window's bottom", { left: 62, top: 240, width: 60, height: 30 }, 62, 208, false, 30],
  ])("%s", (_, anchor, left, top, below, arrow) => {
    expect(placeTip(anchor, tip, view)).toEqual({ left, top, below, arrow });
  });

  it("keeps a tip taller than the room on either side inside the window", () => {
    const place = placeTip({ left: 0, top: 20, width: 184, height: 228 }, { width: 168, height: 40 }, view);
    expect(place.top).toBeGreaterThanOrEqual(8);
    expect(place.top + 40).toBeLessThanOrEqual(272 - 8);
    expect(place.left).toBe(8);
  });
});

describe("page tips", () => {
  let stop: () => void;
  let button: HTMLButtonElement;
  let other: HTMLButtonElement;
  const tip = () => document.querySelector(".page-tip")!;
  const shown = () => tip().hasAttribute("data-shown");
  const hover = (target: Element, from: Element | null = null) => {
    from?.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: target }));
    target.dispatchEvent(new PointerEvent("pointerover", { bubbles: true, relatedTarget: from }));
  };

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button title="Options"><svg></svg></button><button title="Close">x</button><p>text</p>';
    [button, other] = [...document.querySelectorAll("button")] as [HTMLButtonElement, HTMLButtonElement];
    stop = startPageTips(document);
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows an element's title once the pointer rests on it", () => {
    hover(button.querySelector("svg")!);
    vi.advanceTimersByTime(TIP_DELAY_MS - 1);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(true);
    expect(tip().textContent).toBe("Options");
  });

  it("follows the pointer to another element and leaves with it", () => {
    hover(button);
    vi.advanceTimersByTime(TIP_DELAY_MS);
    hover(other, button);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tip().textContent).toBe("Close");
    hover(document.querySelector("p")!, other);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(shown()).toBe(false);
  });

  it("stays inside the element while the pointer crosses its children", () => {
    hover(button);
    vi.advanceTimersByTime(TIP_DELAY_MS);
    hover(button.querySelector("svg")!, button);
    expect(shown()).toBe(true);
  });

  it.each([
    ["a press", () => button.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }))],
    ["a key", () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }))],
    ["a scroll", () => document.dispatchEvent(new Event("scroll"))],
    ["the window's blur (a menu or dialog opened)", () => window.dispatchEvent(new Event("blur"))],
  ])("goes at %s and does not come back on its own", (_, act) => {
    hover(button);
    vi.advanceTimersByTime(TIP_DELAY_MS);
    act();
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(TIP_DELAY_MS * 4);
    expect(shown()).toBe(false);
  });

  it("shows again after the pointer left the pressed element and came back", () => {
    hover(button);
    button.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(shown()).toBe(false);
    hover(document.querySelector("p")!, button);
    hover(button, document.querySelector("p"));
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(shown()).toBe(true);
  });

  it("shows nothing for an element that went away before its delay", () => {
    hover(button);
    button.remove();
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(shown()).toBe(false);
  });
});
