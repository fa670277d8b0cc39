// Every folder as a tile: a click makes it active, a drop stores into it.
import { type DragEvent, useEffect, useRef, useState } from "react";
import { FolderTile } from "./folder_tile";
import { leftElement, storeIntoFolder } from "./folder_drop";
import type { ChromeProps } from "./index";

// The folders' colours, asked once per folder and followed as they change.
export function useFolderColours(names: readonly string[]): Readonly<Record<string, string>> {
  const [colours, setColours] = useState<Record<string, string>>({});
  const asked = useRef(new Set<string>());
  const api = window.electronAPI;

  useEffect(
    () =>
      api.onHolderColorChanged((folder: string, colour: string) => {
        asked.current.add(folder);
        setColours((c) => ({ ...c, [folder]: colour || "" }));
      }),
    [api],
  );

  useEffect(() => {
    for (const name of names) {
      if (asked.current.has(name)) continue;
      asked.current.add(name);
      api.getHolderColor(name).then(
        (colour) => {
          if (typeof colour === "string" && colour !== "") setColours((c) => ({ ...c, [name]: colour }));
        },
        (err: unknown) => console.error("reading the folder colour failed", err),
      );
    }
  }, [api, names]);

  return colours;
}

export function FoldersView({ page, actions }: ChromeProps) {
  const [hovered, setHovered] = useState<string | null>(null);
  const colours = useFolderColours(page.folders.map((f) => f.name));

  const over = (name: string) => (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setHovered(name);
  };
  const leave = (name: string) => (event: DragEvent) => {
    if (leftElement(event)) setHovered((h) => (h === name ? null : h));
  };
  const drop = (name: string) => async (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setHovered(null);
    actions.dropToFolder(name, await storeIntoFolder(event, name));
  };

  return (
    <div className="folders-view" role="list" aria-label="Folders">
      <div className="folders-grid">
        {page.folders.map((folder) => (
          <div key={folder.name} role="listitem" className="folders-grid__cell">
            <FolderTile
              folder={folder}
              colour={colours[folder.name]}
              hovered={hovered === folder.name}
              onClick={() => actions.chooseFolder(folder.name)}
              onDragOver={over(folder.name)}
              onDragLeave={leave(folder.name)}
              onDrop={drop(folder.name)}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
