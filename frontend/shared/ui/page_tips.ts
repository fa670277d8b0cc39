// The pages' own tooltips. A tip shows the `title` of the element the pointer rests on (the
// title also names the element for assistive technology); the shell keeps the web views' native
// tooltips off, so this is the only tip a window shows. It is drawn in the theme's colours,
// stays inside the window, and goes as soon as the pointer presses, a key is typed, the page
// scrolls or the window loses the focus, which is what happens when a menu or a dialog opens.
import "./page_tips.css";

// How long the pointer rests on an element before its tip shows.
export const TIP_DELAY_MS = 500;
// The tip keeps this far from the window's edges and from its element.
export const TIP_EDGE = 8;
export const TIP_GAP = 8;
// The arrow's half width; it never leaves the tip's rounded corners.
const ARROW = 4;
const CORNER = 6;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TipPlace {
  left: number;
  top: number;
  // Under the element, when there is no room above it.
  below: boolean;
  // The arrow's middle, from the tip's left edge: over the element's middle.
  arrow: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

// Centred above the element, or below it when the window has no room above; moved sideways to
// stay TIP_EDGE inside the window.
export function placeTip(anchor: Box, tip: { width: number; height: number }, view: { width: number; height: number }): TipPlace {
  const middle = anchor.left + anchor.width / 2;
  const left = Math.max(TIP_EDGE, Math.min(middle - tip.width / 2, view.width - TIP_EDGE - tip.width));
  const above = anchor.top - TIP_GAP - tip.height;
  const roomBelow = view.height - TIP_EDGE - (anchor.top + anchor.height + TIP_GAP);
  const below = above < TIP_EDGE && roomBelow > anchor.top - TIP_GAP - TIP_EDGE;
  const top = below ? anchor.top + anchor.height + TIP_GAP : above;
  return {
    left,
    top: Math.max(TIP_EDGE, Math.min(top, view.height - TIP_EDGE - tip.height)),
    below,
    arrow: clamp(middle - left, CORNER + ARROW, tip.width - CORNER - ARROW),
  };
}

const titled = (target: EventTarget | null): Element | null => {
  const element = target instanceof Element ? target.closest("[title]") : null;
  return element && element.getAttribute("title") ? element : null;
};

// Starts the tips of the page in `doc`; the answer stops them.
export function startPageTips(doc: Document = document, delay = TIP_DELAY_MS): () => void {
  const view = doc.defaultView!;
  const tip = doc.createElement("div");
  tip.className = "page-tip";
  tip.setAttribute("aria-hidden", "true");
  doc.body.append(tip);

  // The element the pointer is on, and the one a press dismissed the tip of: it shows no tip
  // again until the pointer leaves it.
  let anchor: Element | null = null;
  let pressed: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const hide = () => {
    clearTimeout(timer);
    timer = undefined;
    tip.removeAttribute("data-shown");
  };
  const show = () => {
    timer = undefined;
    if (!anchor?.isConnected) return;
    tip.textContent = anchor.getAttribute("title");
    // Measured at the window's corner, where it may take the window's whole width.
    tip.style.left = tip.style.top = "0px";
    const root = doc.documentElement;
    const place = placeTip(anchor.getBoundingClientRect(), tip.getBoundingClientRect(), {
      width: root.clientWidth,
      height: root.clientHeight,
    });
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
    tip.style.setProperty("--page-tip-arrow", `${place.arrow}px`);
    tip.toggleAttribute("data-below", place.below);
    tip.setAttribute("data-shown", "");
  };
  const dismiss = () => {
    hide();
    pressed = anchor;
  };

  const over = (e: Event) => {
    const element = titled(e.target);
    if (element === anchor) return;
    hide();
    anchor = element;
    if (element && element !== pressed) timer = setTimeout(show, delay);
  };
  const out = (e: Event) => {
    const to = (e as PointerEvent).relatedTarget;
    if (to instanceof Node && anchor?.contains(to)) return;
    hide();
    if (pressed === anchor) pressed = null;
    anchor = null;
  };
  const away = () => {
    hide();
    anchor = pressed = null;
  };

  const controller = new AbortController();
  const options = { capture: true, passive: true, signal: controller.signal };
  doc.addEventListener("pointerover", over, options);
  doc.addEventListener("pointerout", out, options);
  for (const type of ["pointerdown", "keydown", "wheel", "scroll", "dragstart", "contextmenu"]) {
    doc.addEventListener(type, dismiss, options);
  }
  view.addEventListener("blur", away, options);
  doc.addEventListener("visibilitychange", away, options);
  return () => {
    controller.abort();
    hide();
    tip.remove();
  };
}
