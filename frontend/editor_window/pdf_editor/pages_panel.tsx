// The pages panel: a thumbnail per page, drawn while it is near the visible part of the panel,
// with rotate and delete buttons and reordering by drag and drop.
import classNames from "classnames";
import { useEffect, useRef, useState } from "react";
import type { PDFDocumentProxy, RenderTask } from "pdfjs-dist";
import type { PageOp } from "./page_ops";

export const THUMBNAIL_WIDTH = 112;
const UNMEASURED_RATIO = 1.3;
const NEAR_MARGIN = "200px";

export interface PagesPanelProps {
  document: PDFDocumentProxy;
  pageCount: number;
  current: number;
  busy: boolean;
  // Items wait for the viewer's first page: their rendering would hold it back.
  viewerDrawn: boolean;
  onGo(page: number): void;
  onOp(op: PageOp): void;
}

// Drawn once per document, when it first comes within the margin of the visible part of the
// panel. The rendering canvas is given back as soon as its pixels are kept as a PNG, which costs a
// few kilobytes, so a long document scrolled through holds no canvas per page.
function Thumbnail({ document, page, root }: { document: PDFDocumentProxy; page: number; root: HTMLElement | null }) {
  const frame = useRef<HTMLDivElement>(null);
  const [ratio, setRatio] = useState(UNMEASURED_RATIO);
  const [picture, setPicture] = useState<string | null>(null);

  useEffect(() => {
    const element = frame.current;
    if (!element || !root) return;
    let task: RenderTask | null = null;
    let url: string | null = null;
    let gone = false;
    // Each coming near or going away starts a new turn; a draw of an earlier turn stops.
    let turn = 0;
    const draw = async (mine: number) => {
      const canvas = window.document.createElement("canvas");
      try {
        const pdfPage = await document.getPage(page);
        if (gone || mine !== turn) return;
        const natural = pdfPage.getViewport({ scale: 1 });
        setRatio(natural.height / natural.width);
        const viewport = pdfPage.getViewport({ scale: (THUMBNAIL_WIDTH / natural.width) * (window.devicePixelRatio || 1) });
        canvas.width = Math.round(viewport.width);
        canvas.height = Math.round(viewport.height);
        task = pdfPage.render({ canvas, viewport });
        await task.promise;
        task = null;
        const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
        if (!png) throw new Error("the page's pixels couldn't be kept");
        if (gone) return;
        url = URL.createObjectURL(png);
        observer.disconnect();
        setPicture(url);
      } catch (err) {
        if ((err as Error)?.name !== "RenderingCancelledException") console.warn(`Thumbnail for page ${page} failed:`, err);
      } finally {
        canvas.width = 0;
        canvas.height = 0;
      }
    };
    const observer = new IntersectionObserver(
      (entries) => {
        turn += 1;
        task?.cancel();
        task = null;
        if (entries[entries.length - 1]!.isIntersecting) void draw(turn);
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    observer.observe(element);
    return () => {
      gone = true;
      observer.disconnect();
      task?.cancel();
      if (url) URL.revokeObjectURL(url);
    };
  }, [document, page, root]);

  return (
    <div ref={frame} className="pages-panel__thumbnail" style={{ width: THUMBNAIL_WIDTH, height: THUMBNAIL_WIDTH * ratio }} aria-label={`Page ${page}`} role="img">
      {picture && <img src={picture} alt="" />}
    </div>
  );
}

export function PagesPanel({ document, pageCount, current, busy, viewerDrawn, onGo, onOp }: PagesPanelProps) {
  const [root, setRoot] = useState<HTMLElement | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  const [target, setTarget] = useState<number | null>(null);
  const single = pageCount <= 1;
  const endDrag = () => {
    setDragged(null);
    setTarget(null);
  };

  return (
    <nav className="pages-panel" aria-label="Pages" ref={setRoot}>
      {Array.from({ length: viewerDrawn ? pageCount : 0 }, (_, index) => (
        <div
          key={index}
          className={classNames(
            "pages-panel__item",
            index + 1 === current && "pages-panel__item--current",
            target === index && dragged !== index && "pages-panel__item--target",
          )}
          data-page={index + 1}
          draggable={!busy}
          onDragStart={(event) => {
            event.dataTransfer.effectAllowed = "move";
            event.dataTransfer.setData("text/plain", String(index + 1));
            setDragged(index);
          }}
          onDragOver={(event) => {
            if (dragged === null) return;
            event.preventDefault();
            event.dataTransfer.dropEffect = "move";
            setTarget(index);
          }}
          onDrop={(event) => {
            event.preventDefault();
            const from = dragged;
            endDrag();
            if (from !== null && from !== index && !busy) onOp({ type: "move", from, to: index });
          }}
          onDragEnd={endDrag}
        >
          <button type="button" className="pages-panel__go" aria-current={index + 1 === current ? "page" : undefined} title={`Page ${index + 1}`} onClick={() => onGo(index + 1)}>
            <Thumbnail document={document} page={index + 1} root={root} />
            <span className="pages-panel__number">{index + 1}</span>
          </button>
          <div className="pages-panel__actions">
            <button type="button" className="pages-panel__action" title="Rotate left" aria-label="Rotate left" disabled={busy} onClick={() => onOp({ type: "rotate", pageIndex: index, degrees: 270 })}>
              ⟲
            </button>
            <button type="button" className="pages-panel__action" title="Rotate right" aria-label="Rotate right" disabled={busy} onClick={() => onOp({ type: "rotate", pageIndex: index, degrees: 90 })}>
              ⟳
            </button>
            <button
              type="button"
              className="pages-panel__action pages-panel__action--delete"
              title={single ? "A PDF needs at least one page" : "Delete page"}
              aria-label={single ? "A PDF needs at least one page" : "Delete page"}
              disabled={busy || single}
              onClick={() => onOp({ type: "delete", pageIndex: index })}
            >
              ✕
            </button>
          </div>
        </div>
      ))}
    </nav>
  );
}
