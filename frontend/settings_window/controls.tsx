// The settings page's building blocks: the tab header card, option rows, the switch and the
// drop-down list.
import classNames from "classnames";
import { type ReactNode, useEffect, useId, useRef, useState } from "react";
import { ChevronDownIcon } from "../shared/ui/icons";

export function TabHeader({ title, description, icon }: { title: string; description: string; icon: ReactNode }) {
  return (
    <div className="settings-card settings-header">
      <div>
        <h1 className="settings-header__title">{title}</h1>
        <p className="settings-header__description">{description}</p>
      </div>
      <span className="settings-header__icon">{icon}</span>
    </div>
  );
}

// A title and description on the left, the control on the right; `control` gets the ids that
// name and describe it.
export function OptionRow({
  title,
  description,
  control,
  children,
}: {
  title: string;
  description: string;
  control: (ids: { labelId: string; descriptionId: string }) => ReactNode;
  children?: ReactNode;
}) {
  const labelId = useId();
  const descriptionId = useId();
  return (
    <div className="settings-row">
      <div className="settings-row__main">
        <div className="settings-row__text">
          <div className="settings-row__title" id={labelId}>
            {title}
          </div>
          <div className="settings-row__description" id={descriptionId}>
            {description}
          </div>
        </div>
        <div className="settings-row__control">{control({ labelId, descriptionId })}</div>
      </div>
      {children}
    </div>
  );
}

export function Toggle({
  checked,
  onChange,
  labelId,
  descriptionId,
}: {
  checked: boolean;
  onChange: (on: boolean) => void;
  labelId: string;
  descriptionId?: string;
}) {
  return (
    <label className="toggle">
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        aria-checked={checked}
        aria-labelledby={labelId}
        aria-describedby={descriptionId}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="toggle__track" aria-hidden="true">
        <span className="toggle__knob" />
      </span>
    </label>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
  // A dot in this colour before the label.
  dot?: string;
}

// A button showing the current choice that opens a list of the others; a press anywhere else
// closes it.
export function ChoiceList<T extends string>({
  choices,
  value,
  onChoose,
  labelId,
  upwards,
}: {
  choices: readonly Choice<T>[];
  value: T;
  onChoose: (value: T) => void;
  labelId: string;
  upwards?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();
  const valueId = useId();
  const current = choices.find((c) => c.value === value) ?? choices[0]!;

  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const effect = new AbortController();
    document.addEventListener("pointerdown", outside, { capture: true, signal: effect.signal });
    return () => effect.abort();
  }, [open]);

  const choose = (choice: T) => {
    setOpen(false);
    onChoose(choice);
    box.current?.querySelector<HTMLButtonElement>(".choice-list__button")?.focus();
  };

  return (
    <div
      className="choice-list"
      ref={box}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.stopPropagation();
          setOpen(false);
          box.current?.querySelector<HTMLButtonElement>(".choice-list__button")?.focus();
        }
      }}
    >
      <button
        type="button"
        className="choice-list__button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-labelledby={`${labelId} ${valueId}`}
        onClick={() => setOpen((o) => !o)}
      >
        {current.dot && <span className="choice-list__dot" style={{ background: current.dot }} />}
        <span className="choice-list__label" id={valueId}>
          {current.label}
        </span>
        <ChevronDownIcon className="choice-list__chevron" />
      </button>
      {open && (
        <div className={classNames("choice-list__options", { upwards })} role="listbox" id={listId} aria-labelledby={labelId}>
          {choices.map((c) => (
            <button
              key={c.value}
              type="button"
              role="option"
              aria-selected={c.value === value}
              className="choice-list__option"
              onClick={() => choose(c.value)}
            >
              {c.dot && <span className="choice-list__dot" style={{ background: c.dot }} />}
              {c.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// Reads a tab's values with one group of parallel requests and hands them over together once
// all have answered; a failed read keeps that value's default.
export function useTabValues<T extends Record<string, unknown>>(
  read: { [K in keyof T]: () => Promise<unknown> },
  apply: (values: Partial<T>) => void,
): void {
  // Read once, when the tab is shown, with the readers and the taker of that render.
  const first = useRef({ read, apply });
  useEffect(() => {
    const { read, apply } = first.current;
    let live = true;
    const keys = Object.keys(read) as (keyof T)[];
    void Promise.allSettled(keys.map((k) => read[k]())).then((results) => {
      if (!live) return;
      const values: Partial<T> = {};
      results.forEach((r, i) => {
        const key = keys[i]!;
        if (r.status === "fulfilled") values[key] = r.value as T[keyof T];
        else console.error(`Reading ${String(key)} failed`, r.reason);
      });
      apply(values);
    });
    return () => {
      live = false;
    };
  }, []);
}
