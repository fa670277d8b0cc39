// One stored file's tile drawn straight into the DOM: its preview, and in the grid its caption,
// check box and in-place rename. The grid keeps a pool of these and hands each one the file that
// scrolls into its place, so a scroll frame changes a few attributes instead of rendering
// components. `update` writes only what changed.
import { formatNameShorter, sizeAndDimensions } from "../../shared/ui/file_kinds";
import { type PressState, pressStep } from "../press";
import { iconExtension, isLinkName, previewAddress, previewFallback } from "../preview";
import type { PageRecord } from "../records";
import { renamedName } from "../rename_name";
import { RenameField } from "./rename_field";
import { checkIcon, fileTypeIcon, linkIcon } from "./tile_icons";

export interface Point {
  x: number;
  y: number;
}

export interface StoredFileTileProps {
  file: PageRecord;
  idx: number;
  draggable: boolean;
  isExpanded: boolean;
  // Stack: the whole stack is being dragged out.
  isDraggingAll?: boolean;
  // Stack: the tile's tilt in degrees.
  tilt?: number;
  isSelected?: boolean;
  isSelectionMode?: boolean;
  isDraggingSelected?: boolean;
  // The page's drag-out runs; when it ends the tile is no longer the dragged one.
  parentIsDraggingOut?: boolean;
  // Its actions popup is open.
  focused?: boolean;
  // It has the keyboard focus of the grid.
  current?: boolean;
  id?: string;
  // An option of the grid's list box (not while a file is renamed, when the list holds a field).
  asOption?: boolean;
  isRenaming?: boolean;
  onRenameComplete?: (file: PageRecord, typed: string | null) => Promise<boolean>;
  // A press released without moving (grid).
  onSelect?: (idx: number, shift: boolean) => void;
  onCheckClick?: (idx: number, shift: boolean) => void;
  // The press became a drag: the tile's own files, or the selection when it is selected.
  onDrag?: (file: PageRecord, idx: number) => void;
  onContextMenu?: (file: PageRecord, idx: number, screen: Point) => void;
  onOpen?: (file: PageRecord) => void;
}

function setAttribute(element: Element, name: string, value: string | undefined) {
  if (value === undefined) {
    if (element.hasAttribute(name)) element.removeAttribute(name);
  } else if (element.getAttribute(name) !== value) {
    element.setAttribute(name, value);
  }
}

const flag = (on: boolean | undefined) => (on ? "" : undefined);

function setText(element: Element, text: string) {
  if (element.textContent !== text) element.textContent = text;
}

// What the preview area holds, as a key: a new key builds new contents.
type PreviewShown = { key: string; build: () => Node | null };

export class TileView {
  private props: StoredFileTileProps | null = null;
  private readonly tile = document.createElement("div");
  private readonly check = document.createElement("span");
  private readonly preview = document.createElement("div");
  private readonly caption = document.createElement("div");
  private readonly name = document.createElement("span");
  private readonly size = document.createElement("span");
  private rename: RenameField | null = null;
  private previewKey: string | null = null;
  private image: HTMLImageElement | null = null;
  private imageAddress: string | null = null;
  // The file whose picture the image element has or is loading.
  private imagePath: string | null = null;
  // While the grid scrolls, the address the tile will show once the scroll settles.
  private heldAddress: string | null = null;
  private holdImage = false;
  // The addresses of a file's pictures that failed to load: its fitted copy gives way to the file
  // itself, and the file to the file type's icon.
  private failed: { path: string; addresses: Set<string> } | null = null;
  // The tile is reused for other files as the grid scrolls: what it holds for a file (its drag,
  // a name typed and not yet listed) names that file's path and shows for it only.
  private draggingPath: string | null = null;
  private pending: { path: string; from: string; name: string } | null = null;
  private press: PressState = { kind: "idle" };
  // Ends the listeners of the press under way.
  private pressing: AbortController | null = null;

  constructor(readonly root: HTMLDivElement = document.createElement("div")) {
    root.setAttribute("role", "none");
    this.tile.className = "stored-file";
    this.check.className = "stored-file__selected-icon";
    this.check.setAttribute("aria-hidden", "true");
    this.check.append(checkIcon());
    this.preview.className = "stored-file__preview";
    this.caption.className = "stored-file__caption";
    this.name.className = "stored-file__name";
    this.size.className = "stored-file__size";
    this.caption.append(this.name, this.size);
    this.tile.append(this.preview);
    root.replaceChildren(this.tile);

    this.tile.addEventListener("pointerdown", this.onPointerDown);
    this.tile.addEventListener("mousedown", this.onMouseDown);
    this.tile.addEventListener("dragstart", (event) => event.preventDefault());
    this.check.addEventListener("pointerdown", this.onCheckPointerDown);
  }

  // `holdImage`: a new picture waits for `loadImage` (the grid is scrolling past this tile).
  update(props: StoredFileTileProps, { holdImage = false }: { holdImage?: boolean } = {}) {
    const before = this.props;
    this.props = props;
    this.holdImage = holdImage;
    // The drag this tile started is over once the page's drag-out (or the stack's) ends.
    const dragFlagsChanged =
      !before || before.parentIsDraggingOut !== props.parentIsDraggingOut || before.isDraggingAll !== props.isDraggingAll;
    if (dragFlagsChanged && !props.parentIsDraggingOut && !props.isDraggingAll) this.draggingPath = null;
    this.render();
  }

  // Starts loading the picture held back while the grid scrolled.
  loadImage() {
    this.holdImage = false;
    const address = this.heldAddress;
    if (address !== null && this.props) this.showImage(address, this.props.file.path);
  }

  dispose() {
    this.pressing?.abort();
    this.rename?.close();
    this.rename = null;
  }

  private render() {
    const props = this.props;
    if (!props) return;
    const { file, isExpanded } = props;
    const pending = this.pending;
    // A typed name shows until the list renames the file (or the rename fails).
    if (pending && (pending.path !== file.path || pending.from !== file.name)) this.pending = null;
    const shownName = this.pending?.name ?? file.name;
    const dragging = this.draggingPath === file.path;

    const root = this.root;
    const rootClass = isExpanded ? "file-item" : "file-item file-item--stack";
    if (root.className !== rootClass) root.className = rootClass;
    const transform = props.tilt !== undefined ? `rotate(${props.tilt}deg)` : "";
    if (root.style.transform !== transform) root.style.transform = transform;

    const tile = this.tile;
    const tileClass = `stored-file${isExpanded ? " stored-file--grid" : ""}${props.current ? " stored-file--current" : ""}`;
    if (tile.className !== tileClass) tile.className = tileClass;
    setAttribute(tile, "id", props.id);
    setAttribute(tile, "role", props.asOption ? "option" : undefined);
    setAttribute(tile, "aria-selected", props.asOption ? String(Boolean(props.isSelected)) : undefined);
    setAttribute(tile, "aria-label", isExpanded ? file.name : undefined);
    setAttribute(tile, "data-path", file.path);
    setAttribute(tile, "data-index", String(props.idx));
    setAttribute(tile, "data-active", flag(dragging));
    setAttribute(tile, "data-focused", flag(props.focused));
    setAttribute(tile, "data-selected", flag(props.isSelected));
    setAttribute(tile, "data-selection-mode", flag(props.isSelectionMode));

    const showCheck = !dragging && !props.isDraggingSelected;
    if (showCheck !== (this.check.parentNode === tile)) {
      if (showCheck) tile.prepend(this.check);
      else this.check.remove();
    }

    const placeholder =
      dragging || (props.isDraggingSelected && props.isSelected) || props.isDraggingAll ? (isExpanded ? "box" : "none") : null;
    const shown = this.previewFor(file, placeholder);
    if (shown.key !== "image") this.heldAddress = null;
    if (shown.key !== this.previewKey) {
      this.previewKey = shown.key;
      const content = shown.build();
      if (content) this.preview.replaceChildren(content);
      else this.preview.replaceChildren();
    } else if (shown.key === "image") {
      // The same image element takes the new file's address.
      shown.build();
    }

    if (isExpanded !== (this.caption.parentNode === tile)) {
      if (isExpanded) tile.append(this.caption);
      else this.caption.remove();
    }
    if (isExpanded) this.renderCaption(props, shownName);
  }

  private renderCaption(props: StoredFileTileProps, shownName: string) {
    const { file } = props;
    const renaming = Boolean(props.isRenaming);
    if (this.rename && (!renaming || this.rename.path !== file.path)) {
      this.rename.close();
      this.rename = null;
    }
    if (renaming && !this.rename) {
      this.rename = new RenameField(file.path, file.name, (typed) => void this.renamed(file, typed));
      this.name.remove();
      this.caption.prepend(this.rename.input);
    } else if (!renaming && this.name.parentNode !== this.caption) {
      this.caption.prepend(this.name);
    }
    setAttribute(this.name, "title", shownName);
    setText(this.name, formatNameShorter(shownName));
    setText(this.size, sizeAndDimensions(file.size, file.width, file.height));
  }

  private previewFor(file: PageRecord, placeholder: "box" | "none" | null): PreviewShown {
    if (placeholder === "box") {
      return { key: "box", build: () => Object.assign(document.createElement("div"), { className: "stored-file__placeholder" }) };
    }
    if (placeholder === "none") return { key: "none", build: () => null };
    const address = this.pictureAddress(file);
    // Not lazy: the grid holds only the rows near view.
    if (address) return { key: "image", build: () => this.showImage(address, file.path) };
    if (isLinkName(file.name)) {
      const title = file.name.slice(0, -4);
      return {
        key: `link:${title}`,
        build: () => {
          const link = document.createElement("div");
          link.className = "stored-file__link";
          link.append(linkIcon(), linkTitle(title));
          return link;
        },
      };
    }
    const extension = iconExtension(file.name);
    return { key: `icon:${extension}`, build: () => fileTypeIcon(extension) };
  }

  private pictureAddress(file: PageRecord): string | null {
    const failed = this.failed?.path === file.path ? this.failed.addresses : undefined;
    for (const address of [previewAddress(file), previewFallback(file)]) {
      if (address && !failed?.has(address)) return address;
    }
    return null;
  }

  // One image element serves every file the tile shows. Another file's address hides the image
  // until it has loaded, so the previous file's picture never shows for this one; a new picture
  // of the same file (its fitted copy, a new version) replaces the old one once loaded. A held
  // address leaves the element without a source: nothing is fetched or decoded for it yet.
  private showImage(address: string, path: string) {
    const image = (this.image ??= this.createImage());
    if (this.imageAddress === address) {
      this.heldAddress = null;
      return image;
    }
    if (this.holdImage) {
      image.setAttribute("data-loading", "");
      this.heldAddress = address;
      this.imageAddress = null;
      this.imagePath = null;
      image.removeAttribute("src");
      return image;
    }
    this.heldAddress = null;
    this.imageAddress = address;
    if (this.imagePath === path && image.hasAttribute("src")) {
      if (image.getAttribute("src") === address) return image;
      // WebKit drops the picture shown as soon as an image's source changes: the new picture is
      // decoded in an element of its own, which then takes the old one's place.
      const next = this.createImage();
      next.src = address;
      const take = () => {
        if (this.imageAddress !== address || this.image !== image) return;
        image.replaceWith(next);
        this.image = next;
      };
      next.decode().then(take, take);
      return image;
    }
    image.setAttribute("data-loading", "");
    this.imagePath = path;
    image.src = address;
    return image;
  }

  private createImage() {
    const image = document.createElement("img");
    image.className = "stored-file__image";
    image.alt = "";
    image.decoding = "async";
    image.draggable = false;
    // A load or error that comes late, for an address the tile has since left, changes nothing.
    const current = () => this.imageAddress !== null && image.getAttribute("src") === this.imageAddress;
    image.addEventListener("load", () => {
      if (current()) image.removeAttribute("data-loading");
    });
    image.addEventListener("error", () => {
      const path = this.imagePath;
      if (!current() || path === null) return;
      if (this.failed?.path !== path) this.failed = { path, addresses: new Set() };
      this.failed.addresses.add(this.imageAddress!);
      this.render();
    });
    return image;
  }

  private async renamed(file: PageRecord, typed: string | null) {
    const onDone = this.props?.onRenameComplete;
    if (!onDone) return;
    if (typed !== null) {
      const next = renamedName(file.name, typed);
      if (next !== file.name) {
        this.pending = { path: file.path, from: file.name, name: next };
        this.render();
      }
    }
    const ok = await onDone(file, typed);
    if (!ok && this.pending?.path === file.path) {
      this.pending = null;
      this.render();
    }
  }

  private readonly onPointerDown = (event: PointerEvent) => {
    const props = this.props;
    if (!props) return;
    const { file, idx } = props;
    if (event.button === 2) {
      event.preventDefault();
      props.onContextMenu?.(file, idx, { x: event.screenX, y: event.screenY });
      return;
    }
    if (event.button !== 0 || props.isRenaming) return;
    this.pressing?.abort();
    const pressing = new AbortController();
    this.pressing = pressing;
    [this.press] = pressStep(this.press, { type: "down", x: event.clientX, y: event.clientY });
    const canDrag = props.draggable && (event.target as Element).closest(".stored-file__preview") !== null;
    const shift = event.shiftKey;
    const move = (e: PointerEvent) => {
      const [next, outcome] = pressStep(this.press, { type: "move", x: e.clientX, y: e.clientY });
      this.press = next;
      if (outcome !== "drag") return;
      done();
      if (canDrag) {
        this.draggingPath = file.path;
        this.render();
        this.props?.onDrag?.(file, idx);
      }
    };
    const up = () => {
      const [next, outcome] = pressStep(this.press, { type: "up" });
      this.press = next;
      done();
      if (outcome === "click" && this.props?.isSelectionMode) this.props.onSelect?.(idx, shift);
    };
    const cancel = () => {
      this.press = pressStep(this.press, { type: "cancel" })[0];
      done();
    };
    const done = () => {
      pressing.abort();
      if (this.pressing === pressing) this.pressing = null;
    };
    const { signal } = pressing;
    window.addEventListener("pointermove", move, { signal });
    window.addEventListener("pointerup", up, { signal });
    window.addEventListener("pointercancel", cancel, { signal });
  };

  private readonly onMouseDown = (event: MouseEvent) => {
    const props = this.props;
    if (props && event.button === 0 && event.detail === 2 && !props.isRenaming) props.onOpen?.(props.file);
  };

  private readonly onCheckPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const props = this.props;
    if (props?.isExpanded) props.onCheckClick?.(props.idx, event.shiftKey);
  };
}

// A link's title in parts that each end after a dot, a blank, a slash, a hyphen or an underscore:
// lines break only between parts, and a part too wide for the tile is ellipsized, never torn.
function linkTitle(title: string): HTMLElement {
  const text = document.createElement("span");
  text.className = "stored-file__link-title";
  for (const part of title.split(/(?<=[.\s/_-])/)) {
    const piece = document.createElement("span");
    piece.className = "stored-file__link-part";
    piece.textContent = part;
    text.append(piece);
  }
  return text;
}
