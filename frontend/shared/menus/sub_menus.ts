// When a file menu opens its two kinds of sub-menu (PDF tools and a cloud's actions): after a
// hover of SUB_MENU_OPEN_TIMEOUT, at once when the pointer switches between clouds or the keyboard
// asks. The native side times the closing; this page only marks what it opened.
import { SUB_MENU_OPEN_TIMEOUT } from "../client/constants";
import type { CloudKey } from "./records";

export interface Point {
  x: number;
  y: number;
}

// The requests the hover logic sends.
export interface SubMenuChannels {
  openPdfTools(position: Point): void;
  cancelClosePdfTools(): void;
  scheduleClosePdfTools(): void;
  openCloudActions(provider: CloudKey, position: Point): void;
  cancelCloseCloudActions(): void;
  scheduleCloseCloudActions(): void;
}

export interface Timers {
  set(fn: () => void, ms: number): number;
  clear(id: number): void;
}

export const windowTimers: Timers = {
  set: (fn, ms) => window.setTimeout(fn, ms),
  clear: (id) => window.clearTimeout(id),
};

export interface SubMenuMarks {
  pdfOpen: boolean;
  openCloud: CloudKey | null;
}

// Where a sub-menu opens beside its row; read when it opens.
export type Anchor = () => Point;

export class SubMenus {
  private marks: SubMenuMarks = { pdfOpen: false, openCloud: null };
  private pdfTimer: number | null = null;
  private cloudTimer: number | null = null;

  constructor(
    private readonly channels: SubMenuChannels,
    private readonly onChange: (marks: SubMenuMarks) => void,
    private readonly timers: Timers = windowTimers,
  ) {}

  get current(): SubMenuMarks {
    return this.marks;
  }

  pdfEnter(anchor: Anchor): void {
    this.channels.cancelClosePdfTools();
    if (this.marks.pdfOpen) {
      this.openPdf(anchor);
    } else if (this.pdfTimer === null) {
      this.pdfTimer = this.timers.set(() => {
        this.pdfTimer = null;
        this.openPdf(anchor);
      }, SUB_MENU_OPEN_TIMEOUT);
    }
  }

  pdfLeave(): void {
    this.stopPdfTimer();
    if (this.marks.pdfOpen) this.channels.scheduleClosePdfTools();
  }

  // A click or a key on the row opens it without waiting.
  openPdf(anchor: Anchor): void {
    this.stopPdfTimer();
    this.channels.cancelClosePdfTools();
    this.channels.scheduleCloseCloudActions();
    this.set({ pdfOpen: true, openCloud: null });
    this.channels.openPdfTools(anchor());
  }

  cloudEnter(provider: CloudKey, anchor: Anchor): void {
    this.channels.cancelCloseCloudActions();
    this.channels.scheduleClosePdfTools();
    this.set({ ...this.marks, pdfOpen: false });
    const open = this.marks.openCloud;
    if (open !== null && open !== provider) {
      this.openCloud(provider, anchor);
    } else if (open === null && this.cloudTimer === null) {
      this.cloudTimer = this.timers.set(() => {
        this.cloudTimer = null;
        this.openCloud(provider, anchor);
      }, SUB_MENU_OPEN_TIMEOUT);
    }
  }

  cloudLeave(): void {
    this.stopCloudTimer();
    if (this.marks.openCloud !== null) this.channels.scheduleCloseCloudActions();
  }

  // A click or a key on a cloud row opens its sub-menu without waiting.
  openCloudNow(provider: CloudKey, anchor: Anchor): void {
    this.channels.cancelCloseCloudActions();
    this.channels.scheduleClosePdfTools();
    this.set({ ...this.marks, pdfOpen: false });
    this.openCloud(provider, anchor);
  }

  private openCloud(provider: CloudKey, anchor: Anchor): void {
    this.stopCloudTimer();
    this.set({ ...this.marks, openCloud: provider });
    this.channels.openCloudActions(provider, anchor());
  }

  // Escape or Left: let the native side close what this menu opened.
  closeOpen(): void {
    if (this.marks.pdfOpen) this.channels.scheduleClosePdfTools();
    if (this.marks.openCloud !== null) this.channels.scheduleCloseCloudActions();
  }

  pdfClosed(): void {
    this.set({ ...this.marks, pdfOpen: false });
  }

  cloudClosed(): void {
    this.set({ ...this.marks, openCloud: null });
  }

  dispose(): void {
    this.stopPdfTimer();
    this.stopCloudTimer();
  }

  private stopPdfTimer(): void {
    if (this.pdfTimer !== null) this.timers.clear(this.pdfTimer);
    this.pdfTimer = null;
  }

  private stopCloudTimer(): void {
    if (this.cloudTimer !== null) this.timers.clear(this.cloudTimer);
    this.cloudTimer = null;
  }

  private set(marks: SubMenuMarks): void {
    if (marks.pdfOpen === this.marks.pdfOpen && marks.openCloud === this.marks.openCloud) return;
    this.marks = marks;
    this.onChange(marks);
  }
}
