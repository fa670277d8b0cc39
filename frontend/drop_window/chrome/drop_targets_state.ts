// When the drop targets open their folder targets and when they let go of the drag: a drag
// resting 250 ms on the "Folders" button opens them; once open, 100 ms without a hovered target
// clears the page's drag-over-targets flag; the end of the drag or a drop closes them.

export const OPEN_FOLDERS_DELAY = 250;
export const RELEASE_DELAY = 100;

export interface Timers {
  set(fn: () => void, ms: number): number;
  clear(id: number): void;
}

export const pageTimers: Timers = {
  set: (fn, ms) => window.setTimeout(fn, ms),
  clear: (id) => window.clearTimeout(id),
};

export interface DropTargetsView {
  foldersOpen: boolean;
  buttonHovered: boolean;
  // The folder targets a drag hovers, by folder name ("" for "Create New").
  hovered: ReadonlySet<string>;
}

const closed: DropTargetsView = { foldersOpen: false, buttonHovered: false, hovered: new Set() };

export class DropTargetsState {
  private view = closed;
  private openTimer: number | null = null;
  private releaseTimer: number | null = null;

  constructor(
    private readonly setDragOverTargets: (over: boolean) => void,
    private readonly onChange: (view: DropTargetsView) => void,
    private readonly timers: Timers = pageTimers,
  ) {}

  get current(): DropTargetsView {
    return this.view;
  }

  // A drag came onto the "Folders" button (true) or went off it (false).
  buttonHover(over: boolean): void {
    if (over === this.view.buttonHovered) return;
    if (over) this.buttonOver();
    else this.buttonLeave();
  }

  private buttonOver(): void {
    this.setDragOverTargets(true);
    this.update({ buttonHovered: true });
    if (this.openTimer !== null) return;
    this.openTimer = this.timers.set(() => {
      this.openTimer = null;
      this.update({ foldersOpen: true });
      this.waitForTarget();
    }, OPEN_FOLDERS_DELAY);
  }

  private buttonLeave(): void {
    this.stop("openTimer");
    this.update({ buttonHovered: false });
    this.setDragOverTargets(false);
  }

  targetHover(folder: string, over: boolean): void {
    if (this.view.hovered.has(folder) === over) return;
    const hovered = new Set(this.view.hovered);
    if (over) hovered.add(folder);
    else hovered.delete(folder);
    this.update({ hovered });
    this.waitForTarget();
  }

  // The drag left the window or ended, or something was dropped on a target.
  close(): void {
    this.stop("openTimer");
    this.stop("releaseTimer");
    if (this.view !== closed) {
      this.view = closed;
      this.onChange(closed);
    }
  }

  dropped(): void {
    this.close();
    this.setDragOverTargets(false);
  }

  private waitForTarget(): void {
    this.stop("releaseTimer");
    if (!this.view.foldersOpen || this.view.hovered.size > 0) return;
    this.releaseTimer = this.timers.set(() => {
      this.releaseTimer = null;
      this.setDragOverTargets(false);
    }, RELEASE_DELAY);
  }

  private stop(timer: "openTimer" | "releaseTimer"): void {
    const id = this[timer];
    if (id !== null) this.timers.clear(id);
    this[timer] = null;
  }

  private update(change: Partial<DropTargetsView>): void {
    this.view = { ...this.view, ...change };
    this.onChange(this.view);
  }
}
