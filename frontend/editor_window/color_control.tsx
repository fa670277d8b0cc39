// The toolbars' colour control: one swatch per preset, then a custom swatch that opens a picker.
import Sketch from "@uiw/react-color-sketch";
import classNames from "classnames";
import { useEffect, useRef, useState } from "react";

const RAINBOW = "conic-gradient(#ff3b30, #ffcc00, #34c759, #007aff, #af52de, #ff3b30)";

export interface ColorControlProps {
  value: string;
  presets: readonly string[];
  onChange(color: string): void;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function ColorControl({ value, presets, onChange }: ColorControlProps) {
  const [open, setOpen] = useState(false);
  const control = useRef<HTMLSpanElement>(null);
  const isPreset = presets.some((color) => same(color, value));

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!control.current?.contains(event.target as Node)) setOpen(false);
    };
    const opened = new AbortController();
    document.addEventListener("mousedown", outside, { signal: opened.signal });
    return () => opened.abort();
  }, [open]);

  return (
    <span className="color-control" role="group" aria-label="Colour" ref={control}>
      {presets.map((color) => (
        <button
          key={color}
          type="button"
          className={classNames("color-control__swatch", same(color, value) && "color-control__swatch--active")}
          style={{ background: color }}
          title={color}
          aria-label={color}
          aria-pressed={same(color, value)}
          onClick={() => onChange(color)}
        />
      ))}
      <button
        type="button"
        className={classNames("color-control__swatch", !isPreset && "color-control__swatch--active")}
        style={{ background: isPreset ? RAINBOW : value }}
        title="Custom color"
        aria-label="Custom color"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      />
      {open && (
        <Sketch
          className="color-control__picker"
          width={216}
          disableAlpha
          presetColors={false}
          color={value}
          onChange={(result) => onChange(result.hex)}
        />
      )}
    </span>
  );
}
