// A drag from another program as WebKitGTK hands it to a page, run inside the page: at each step
// the element under the pointer is found by a hit test; when it changed, the new element gets
// `dragenter` and then the old one `dragleave`, neither with a related element; then `dragover`.
// Leaving the window is a `dragleave` of the element last under the drag and nothing else. The
// same function runs in Chromium (page tests) and in WebKitGTK (the page runner), so it is
// self-contained: it is handed to the page as its source text.

export type DragStep =
  // Moves the drag to the middle of the element, or to the point, in page coordinates.
  | { to: string }
  | { point: [number, number] }
  // Stays where it is, passing over that element again every 20 ms of real time, until `until`
  // is shown (not for pages under a test clock, which move time themselves).
  | { rest: true; until: string }
  | { leave: true }
  | { drop: true };

export interface DragSample {
  step: number;
  // The drag was still over the page (not dropped, not gone out of the window).
  over: boolean;
  // The drop targets show the drag, and the files layer shows files.
  targets: boolean;
  files: boolean;
}

export interface DragRun {
  samples: DragSample[];
  // What the last step's pointer was over, as a selector-like text.
  under: string | null;
}

// `file`: the drag carries a file of that name (its first step starts the drag); later calls go
// on with the same drag.
export const engineDragInPage = async ([steps, file]: readonly [readonly DragStep[], string | null]): Promise<DragRun> => {
  type State = { under: Element | null; data: DataTransfer; x: number; y: number };
  const w = window as unknown as { __engineDrag?: State };
  if (!w.__engineDrag) {
    const data = new DataTransfer();
    if (file) data.items.add(new File(["dropped bytes"], file, { type: "image/png" }));
    w.__engineDrag = { under: null, data, x: 0, y: 0 };
  }
  const state = w.__engineDrag;
  const samples: DragSample[] = [];
  let step = 0;
  let over = true;
  const sample = () => {
    const layer = document.querySelector(".files-layer");
    samples.push({
      step,
      over,
      targets: document.querySelector(".drop-targets[data-dragging]") !== null,
      files: layer !== null && !layer.hasAttribute("hidden"),
    });
  };
  // Every change the page makes between steps is seen, not only the state after each step.
  const observer = new MutationObserver(sample);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  // React renders an event's state on a message task of its own; message tasks queued after it
  // run once that render is on the page (and no test clock holds them back).
  const task = () =>
    new Promise<void>((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  const settle = async () => {
    await task();
    await task();
  };
  const fire = (type: string, target: Element) =>
    target.dispatchEvent(
      new DragEvent(type, {
        bubbles: true,
        cancelable: true,
        composed: true,
        clientX: state.x,
        clientY: state.y,
        dataTransfer: state.data,
      }),
    );
  const pass = () => {
    const hit = document.elementFromPoint(state.x, state.y);
    if (!hit) throw new Error(`nothing at ${state.x},${state.y}`);
    if (hit !== state.under) {
      const old = state.under;
      fire("dragenter", hit);
      if (old) fire("dragleave", old);
      state.under = hit;
    }
    fire("dragover", hit);
  };
  const describe = (el: Element | null) =>
    el ? `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? "." + el.className.split(" ").join(".") : ""}` : null;
  try {
    for (const s of steps) {
      step++;
      if ("to" in s) {
        const el = document.querySelector(s.to);
        if (!el) throw new Error(`${s.to} is not shown`);
        const box = el.getBoundingClientRect();
        state.x = box.left + box.width / 2;
        state.y = box.top + box.height / 2;
        pass();
      } else if ("point" in s) {
        [state.x, state.y] = s.point;
        pass();
      } else if ("rest" in s) {
        for (let frames = 0; !document.querySelector(s.until); frames++) {
          if (frames > 600) throw new Error(`${s.until} did not show while the drag rested`);
          pass();
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      } else if ("leave" in s) {
        over = false;
        if (state.under) fire("dragleave", state.under);
        state.under = null;
      } else {
        pass();
        over = false;
        fire("drop", state.under!);
        delete w.__engineDrag;
      }
      await settle();
      sample();
    }
  } finally {
    observer.disconnect();
  }
  return { samples, under: describe(w.__engineDrag?.under ?? null) };
};

// Once the drop targets have shown, a sample that shows the files again while the drag is still
// over the page is a flicker; gives those samples.
export function flickers(samples: readonly DragSample[]): DragSample[] {
  const first = samples.findIndex((s) => s.targets);
  if (first < 0) return [];
  return samples.slice(first).filter((s) => s.over && (!s.targets || s.files));
}
