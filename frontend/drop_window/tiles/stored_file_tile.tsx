// A stored file's tile where React lays out a few of them (the stack, a folder's previews): the
// element is React's, its contents are the `TileView`'s.
import { useLayoutEffect, useRef } from "react";
import { type StoredFileTileProps, TileView } from "./tile_view";

export type { Point, StoredFileTileProps } from "./tile_view";

export function StoredFileTile(props: StoredFileTileProps) {
  const root = useRef<HTMLDivElement>(null);
  const view = useRef<TileView | null>(null);
  useLayoutEffect(() => {
    const tile = new TileView(root.current!);
    view.current = tile;
    return () => {
      tile.dispose();
      view.current = null;
    };
  }, []);
  useLayoutEffect(() => view.current?.update(props));
  return <div ref={root} />;
}
