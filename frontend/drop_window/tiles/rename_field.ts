// The in-place rename field of a grid tile: it opens with the base name selected, and ends once,
// with the typed text on Enter or when it loses focus, or with null on Escape.
import { splitName } from "../rename_name";

export class RenameField {
  readonly input = document.createElement("input");
  private finished = false;
  // Ends the field's press listener on the document.
  private readonly outsideListening = new AbortController();
  private readonly frame: number;

  constructor(
    readonly path: string,
    name: string,
    private readonly onDone: (typed: string | null) => void,
  ) {
    const input = this.input;
    input.className = "stored-file__rename";
    input.setAttribute("aria-label", "New name");
    input.value = splitName(name).base;
    input.addEventListener("blur", () => this.finish(input.value));
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") this.finish(input.value);
      else if (event.key === "Escape") this.finish(null);
    });
    // Presses in the field edit its text; they never select, drag or open the tile.
    for (const type of ["pointerdown", "mousedown", "click", "dblclick"]) {
      input.addEventListener(type, (event) => event.stopPropagation());
    }
    document.addEventListener("pointerdown", this.outside, { capture: true, signal: this.outsideListening.signal });
    this.frame = requestAnimationFrame(() => {
      input.focus();
      input.select();
    });
  }

  // The tile no longer renames this file: the field goes without ending the rename.
  close() {
    this.finished = true;
    cancelAnimationFrame(this.frame);
    this.outsideListening.abort();
    this.input.remove();
  }

  private readonly outside = (event: Event) => {
    if (!this.input.contains(event.target as Node)) this.input.blur();
  };

  private finish(typed: string | null) {
    if (this.finished) return;
    this.finished = true;
    this.outsideListening.abort();
    this.onDone(typed);
  }
}
