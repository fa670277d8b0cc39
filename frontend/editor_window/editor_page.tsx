// The editor window's page: receives the file to edit, mounts its editor afresh for each, and
// owns the title bar, the saving flow, the question before another file replaces unsaved edits
// and the window-wide keys.
import { useEffect, useMemo, useRef, useState } from "react";
import { useApi } from "../shared/client/api_context";
import type { EditorHandle, EditorPayload, SaveMode } from "./contract";
import { Editor, type Opening } from "./editors";
import type { Arrival, FileArrivals } from "./file_arrivals";
import { OpenRequest } from "./open_request";
import { Spinner } from "./spinner";
import { failedSaveStatus, type Status, saveStatus } from "./status";
import { TitleBar } from "./title_bar";
import { hasModifier, isTypingTarget, keepsOwnKeys, shortcutKey } from "./utilities";
import "./editor.css";
import { removeOnAbort } from "../shared/client/listening";

const TITLE_SUFFIX = " - Tovik Editor";

export function EditorPage({ files }: { files: FileArrivals }) {
  const api = useApi();
  const [data, setData] = useState<Arrival | null>(null);
  const [generation, setGeneration] = useState(0);
  const [dirty, setDirty] = useState(false);
  const [ready, setReady] = useState(false);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);
  const [pendingOpen, setPendingOpen] = useState<EditorPayload | null>(null);
  const editor = useRef<EditorHandle>(null);
  // What the handlers read between renders: the generation reports belong to, the dirtiness last
  // sent, whether the editor can save and whether a save runs. The key listener is re-added after
  // each render, so a key pressed just after a render must not read the state it closed over.
  const current = useRef({ generation: 0, dirty: false, ready: false, saving: false });
  // Every opening made and not yet released: each file starts opening when it arrives, so one
  // replaced before its editor rendered has no editor to release it.
  const openings = useRef<Opening[]>([]);

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      files.listen((arrival) => {
        current.current = { ...current.current, generation: current.current.generation + 1, dirty: false, ready: false };
        openings.current.push(arrival.opening);
        setData(arrival);
        setGeneration(current.current.generation);
        setDirty(false);
        setReady(false);
        setStatus(null);
        setPendingOpen(null);
        document.title = arrival.file.name + TITLE_SUFFIX;
      }),
      api.onEditorRequestOpen((payload: EditorPayload) => setPendingOpen(payload)),
    );
    return () => effect.abort();
  }, [api, files]);

  // Once the shown file's editor has replaced the one before, the openings that came before the
  // shown one go; those after it belong to files arrived since, not rendered yet.
  useEffect(() => {
    const shown = data ? openings.current.indexOf(data.opening) : -1;
    for (const opening of openings.current.splice(0, Math.max(shown, 0))) opening.destroy();
  }, [data]);
  useEffect(() => () => openings.current.forEach((opening) => opening.destroy()), []);

  // The mounted editor's reports; those of an editor already replaced are ignored.
  const reports = useMemo(
    () => ({
      onDirtyChange(value: boolean) {
        if (generation !== current.current.generation || value === current.current.dirty) return;
        current.current.dirty = value;
        setDirty(value);
        api.setEditorDirty(value);
      },
      onReadyChange(value: boolean) {
        if (generation !== current.current.generation) return;
        current.current.ready = value;
        setReady(value);
      },
    }),
    [api, generation],
  );

  const save = async (mode: SaveMode) => {
    const handle = editor.current;
    if (!handle || !current.current.ready || current.current.saving) return;
    current.current.saving = true;
    setSaving(true);
    setStatus(null);
    try {
      const result = await handle.save(mode);
      setStatus(saveStatus(mode, result));
    } catch (err) {
      setStatus(failedSaveStatus(err));
    } finally {
      current.current.saving = false;
      setSaving(false);
    }
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (hasModifier(event) && shortcutKey(event) === "s") {
        if (keepsOwnKeys(event.target)) return;
        event.preventDefault();
        void save(event.shiftKey ? "overwrite" : "copy");
        return;
      }
      if (event.key !== "Escape" || event.defaultPrevented) return;
      if (current.current.dirty || pendingOpen || isTypingTarget(event.target)) return;
      api.closeEditor();
    };
    const effect = new AbortController();
    window.addEventListener("keydown", onKey, { signal: effect.signal });
    return () => effect.abort();
  });

  const discard = () => {
    const payload = pendingOpen;
    setPendingOpen(null);
    if (payload) api.confirmEditorOpen(payload);
  };

  return (
    <div className="editor-page">
      <TitleBar
        name={data?.file.name ?? null}
        dirty={dirty}
        status={status}
        canSave={data !== null && ready}
        saving={saving}
        onSave={(mode) => void save(mode)}
      />
      <main className="editor-main">
        {data ? (
          <Editor key={generation} ref={editor} opening={data.opening} file={data.file} {...reports} />
        ) : (
          <Spinner />
        )}
      </main>
      {pendingOpen && data && (
        <OpenRequest
          next={pendingOpen.file.name}
          current={data.file.name}
          onCancel={() => setPendingOpen(null)}
          onDiscard={discard}
        />
      )}
    </div>
  );
}
