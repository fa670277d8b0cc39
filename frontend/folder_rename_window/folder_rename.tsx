// The popup that renames a folder and sets its colour, live on the drop window.
import Sketch from "@uiw/react-color-sketch";
import { type CSSProperties, useCallback, useEffect, useRef, useState } from "react";
import { HOLDER_COLORS } from "../shared/client/constants";
import { Button, Input } from "../shared/ui/components";
import { CheckIcon, PenIcon } from "../shared/ui/icons";
import { LatestOnly } from "./latest_only";
import "./folder_rename.css";
import { useApi } from "../shared/client/api_context";

const PICKER_START = "#808080";
const FOCUS_DELAY_MS = 50;

const isPreset = (color: string) => (HOLDER_COLORS as readonly string[]).includes(color);
const isCustom = (color: string) => color !== "" && !isPreset(color);

const presetNames = ["Grey", "Blue", "Green", "Red", "Yellow", "Pink"];

export function FolderRename() {
  const api = useApi();
  const [name, setName] = useState("");
  const [failed, setFailed] = useState(false);
  const [current, setCurrent] = useState("");
  const [custom, setCustom] = useState(PICKER_START);
  const [pickerOpen, setPickerOpen] = useState(false);
  const oldName = useRef("");
  const initial = useRef("");
  const field = useRef<HTMLDivElement>(null);
  const colors = useRef(
    new LatestOnly<[string, string]>(([folder, color]) => api.setHolderColor(folder, color)),
  );

  const showPicker = useCallback(
    (open: boolean) => {
      setPickerOpen(open);
      api.setFolderRenameColorPickerActive(open);
    },
    [api],
  );

  useEffect(() => {
    let focusTimer = 0;
    api.folderRenameData((folder: unknown) => {
      const text = typeof folder === "string" ? folder : "";
      setName(text);
      setFailed(false);
      oldName.current = text;
      showPicker(false);
      window.clearTimeout(focusTimer);
      focusTimer = window.setTimeout(() => field.current?.querySelector("input")?.select(), FOCUS_DELAY_MS);
      api.getHolderColor(text).then(
        (answer: unknown) => {
          const color = typeof answer === "string" ? answer : "";
          setCurrent(color);
          initial.current = color;
          if (isCustom(color)) {
            setCustom(color);
            showPicker(true);
          } else {
            showPicker(false);
          }
        },
        (err: unknown) => console.error("Reading the folder colour failed", err),
      );
    });
    return () => window.clearTimeout(focusTimer);
  }, [api, showPicker]);

  const setColor = (color: string) => {
    setCurrent(color);
    colors.current.submit([oldName.current, color]);
  };

  const choosePreset = (color: string) => {
    showPicker(false);
    setColor(color);
  };

  const chooseCustom = () => {
    if (pickerOpen) return;
    const color = isCustom(current) ? current : custom;
    setCustom(color);
    setColor(color);
    showPicker(true);
  };

  const pickerChanged = (hex: string) => {
    setCustom(hex);
    setColor(hex);
  };

  const apply = async () => {
    showPicker(false);
    const wanted = name.trim();
    if (wanted !== "" && wanted !== oldName.current) {
      await colors.current.idle();
      let renamed: unknown;
      try {
        renamed = await api.renameFolder(oldName.current, wanted);
      } catch (err) {
        console.error("Renaming the folder failed", err);
        renamed = null;
      }
      // A refused rename answers no name; the popup stays for another try.
      if (typeof renamed !== "string" || renamed === "") {
        setFailed(true);
        return;
      }
      oldName.current = renamed;
      if (current !== "") {
        colors.current.submit([renamed, current]);
        await colors.current.idle();
      }
    }
    api.closeFolderRename();
  };

  const cancel = () => {
    showPicker(false);
    if (current !== initial.current) colors.current.submit([oldName.current, initial.current]);
    api.closeFolderRename();
  };

  const customCurrent = isCustom(current);
  return (
    <main className="folder-rename" aria-label="Rename folder">
      <div ref={field}>
      <Input
        value={name}
        placeholder="Folder Name"
        aria-label="Folder name"
        aria-invalid={failed || undefined}
        error={failed}
        onChange={(e) => {
          setName(e.target.value);
          setFailed(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void apply();
          } else if (e.key === "Escape") {
            e.preventDefault();
            cancel();
          }
        }}
      />
      </div>
      <div className="folder-rename__swatches" role="radiogroup" aria-label="Folder colour">
        {HOLDER_COLORS.map((color, i) => (
          <button
            key={color}
            type="button"
            role="radio"
            aria-checked={current === color}
            aria-label={presetNames[i]}
            title={presetNames[i]}
            className="folder-rename__swatch"
            style={{ "--swatch": color } as CSSProperties}
            data-current={current === color ? "" : undefined}
            onClick={() => choosePreset(color)}
          >
            {current === color && <CheckIcon />}
          </button>
        ))}
        <button
          type="button"
          role="radio"
          aria-checked={customCurrent}
          aria-label="Custom color"
          title="Custom color"
          className="folder-rename__swatch folder-rename__swatch--custom"
          data-current={customCurrent ? "" : undefined}
          onClick={chooseCustom}
        >
          {customCurrent ? <CheckIcon /> : <PenIcon />}
        </button>
      </div>
      {pickerOpen && (
        <Sketch
          className="folder-rename__picker"
          width={216}
          disableAlpha
          presetColors={false}
          color={custom}
          onChange={(result) => pickerChanged(result.hex)}
        />
      )}
      <div className="folder-rename__buttons">
        <Button variant="secondary" onClick={cancel}>
          Cancel
        </Button>
        <Button onClick={() => void apply()}>Apply</Button>
      </div>
    </main>
  );
}
