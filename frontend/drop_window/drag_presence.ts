// Where an outside drag is in the page, told by the events alone. WebKitGTK gives `dragenter` and
// `dragleave` no related element and fires the new element's `dragenter` before the old one's
// `dragleave`; so the element under the drag is the one last entered or passed over, and a
// `dragleave` of that very element, with no `dragenter` before it, means the drag left the window.
// Listeners hear of a change only once the event has reached its handlers: the engine runs
// microtasks between listeners, so a render started from here would take the event's target out
// of the page before the target's own handler (a drop on a drop target) ran.

export type PresenceChange = "moved" | "left" | "ended";

export type PresenceListener = (under: Node | null, change: PresenceChange) => void;

// Runs `fn` in a task of its own, after the event being dispatched.
export type Defer = (fn: () => void) => void;

export const afterEvent: Defer = (fn) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => fn();
  channel.port2.postMessage(null);
};

export class DragPresence {
  private current: Node | null = null;
  private dragging = false;
  private readonly listeners = new Set<PresenceListener>();
  private pending: [Node | null, PresenceChange][] = [];

  constructor(private readonly defer: Defer = afterEvent) {}

  // The element under the drag; null when no drag is over the page.
  get under(): Node | null {
    return this.current;
  }

  // A drag has passed over the page since the last drop or drag end (also when it left since).
  get inProgress(): boolean {
    return this.dragging;
  }

  // Follows the document's drag events until `signal` aborts; capture phase, so that no
  // handler that stops an event hides it.
  attach(doc: Document, signal: AbortSignal): void {
    const options = { capture: true, signal };
    doc.addEventListener("dragenter", (event) => this.move(event.target), options);
    doc.addEventListener(
      "dragover",
      (event) => {
        this.dragging = true;
        this.move(event.target);
      },
      options,
    );
    doc.addEventListener(
      "dragleave",
      (event) => {
        if (event.target === this.current) this.change(null, "left");
      },
      options,
    );
    doc.addEventListener("drop", () => this.end(), options);
    doc.addEventListener("dragend", () => this.end(), options);
  }

  // Forgets the drag: it ended without its events (or its drop was taken).
  reset(): void {
    this.end();
  }

  subscribe(listener: PresenceListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Whether the drag is over `element` or an element inside it.
  isOver(element: Element | null): boolean {
    return element !== null && this.current !== null && element.contains(this.current);
  }

  private move(target: EventTarget | null): void {
    if (target instanceof Node && target !== this.current) this.change(target, "moved");
  }

  private end(): void {
    this.dragging = false;
    if (this.current !== null) this.change(null, "ended");
  }

  private change(under: Node | null, change: PresenceChange): void {
    this.current = under;
    this.pending.push([under, change]);
    if (this.pending.length === 1) this.defer(() => this.flush());
  }

  private flush(): void {
    const changes = this.pending;
    this.pending = [];
    for (const [under, change] of changes) {
      for (const listener of [...this.listeners]) listener(under, change);
    }
  }
}
