// Every folder as a tile: a click makes it active, a drop stores into it.
import { useEffect, useRef, useState } from "react";
import { storeIntoFolder } from "./folder_drop";
import { FolderDropTile } from "./folder_drop_tile";
import type { ChromeProps } from "./chrome_props";
import { useApi } from "../../shared/client/api_context";
import { removeOnAbort } from "../../shared/client/listening";

// The folders' colours, asked once per folder and followed as they change.
export function useFolderColours(names: readonly string[]): Readonly<Record<string, string>> {
  const [colours, setColours] = useState<Record<string, string>>({});
  const asked = useRef(new Set<string>());
  const api = useApi();

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onHolderColorChanged((folder: string, colour: string) => {
        asked.current.add(folder);
        setColours((c) => ({ ...c, [folder]: colour || "" }));
      }),
    );
    return () => effect.abort();
  }, [api]);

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
  const api = useApi();
  const colours = useFolderColours(page.folders.map((f) => f.name));
  return (
    <div className="folders-view" role="list" aria-label="Folders">
      <div className="folders-grid">
        {page.folders.map((folder) => (
          <div key={folder.name} role="listitem" className="folders-grid__cell">
            <FolderDropTile
              folder={folder}
              colour={colours[folder.name]}
              onClick={() => actions.chooseFolder(folder.name)}
              onDrop={async (event) => actions.dropToFolder(folder.name, await storeIntoFolder(api, event, folder.name))}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
