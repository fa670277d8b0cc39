// The grid's selection: indices in the order they were selected, the anchor of Shift ranges and
// the tile that has the keyboard focus.

export interface Selection {
  selected: readonly number[];
  anchor: number | null;
  focus: number;
}

export const emptySelection: Selection = { selected: [], anchor: null, focus: 0 };

function range(from: number, to: number): number[] {
  const step = from <= to ? 1 : -1;
  const out: number[] = [];
  for (let i = from; i !== to + step; i += step) out.push(i);
  return out;
}

function union(base: readonly number[], more: readonly number[]): number[] {
  const set = new Set(base);
  const out = [...base];
  for (const i of more) {
    if (set.has(i)) continue;
    set.add(i);
    out.push(i);
  }
  return out;
}

// A click or a check box: with Shift from the anchor, add the range; otherwise toggle the index,
// which becomes the anchor.
export function selectIndex(s: Selection, index: number, shift: boolean): Selection {
  if (shift && s.anchor !== null) {
    return { ...s, selected: union(s.selected, range(s.anchor, index)), focus: index };
  }
  const selected = s.selected.includes(index)
    ? s.selected.filter((i) => i !== index)
    : [...s.selected, index];
  return { selected, anchor: index, focus: index };
}

export type NavKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Home" | "End" | "PageUp" | "PageDown";

export function isNavKey(key: string): key is NavKey {
  return ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"].includes(key);
}

// Where a key moves the focus in a grid of `count` tiles and `columns` columns; `page` rows per
// page.
export function moveFocus(focus: number, key: NavKey, count: number, columns: number, page: number): number {
  if (count <= 0) return 0;
  const clamp = (i: number) => Math.min(count - 1, Math.max(0, i));
  switch (key) {
    case "ArrowLeft":
      return clamp(focus - 1);
    case "ArrowRight":
      return clamp(focus + 1);
    case "ArrowUp":
      return focus - columns >= 0 ? focus - columns : focus;
    case "ArrowDown":
      return focus + columns < count ? focus + columns : focus;
    case "PageUp":
      return clamp(focus - columns * page);
    case "PageDown":
      return clamp(focus + columns * page);
    case "Home":
      return 0;
    case "End":
      return count - 1;
  }
}

// Arrow keys move the focus; with Shift the selection becomes the range from the anchor to it.
export function navigate(s: Selection, key: NavKey, shift: boolean, count: number, columns: number, page = 1): Selection {
  const focus = moveFocus(s.focus, key, count, columns, page);
  if (!shift) return { ...s, focus };
  const anchor = s.anchor ?? s.focus;
  return { selected: range(anchor, focus), anchor, focus };
}

export function selectAll(s: Selection, count: number): Selection {
  if (count <= 0) return s;
  return { ...s, selected: range(0, count - 1), anchor: s.anchor ?? 0 };
}

// After the list changed: indices past its end are dropped.
export function clampSelection(s: Selection, count: number): Selection {
  const selected = s.selected.filter((i) => i < count);
  const anchor = s.anchor !== null && s.anchor < count ? s.anchor : null;
  const focus = Math.max(0, Math.min(s.focus, count - 1));
  return selected.length === s.selected.length && anchor === s.anchor && focus === s.focus
    ? s
    : { selected, anchor, focus };
}
