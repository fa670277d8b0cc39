// The batch rename: a name pattern with placeholders, a preview of the new names, and one request
// that renames every record.
import { useEffect, useRef, useState } from "react";
import { Button, Input, RoundButton } from "../../shared/ui/components";
import { countOf } from "../../shared/ui/file_kinds";
import { insertAt, newName, numbersFiles, previewRows, startField } from "./batch_rename";
import { AscendingIcon, BackIcon, CheckIcon, DescendingIcon, NameIcon } from "../../shared/ui/icons";
import type { RenameScreenProps } from "./chrome_props";
import { useApi } from "../../shared/client/api_context";

const PATTERN_FIELD = "rename-pattern";

// A confirm whose request is still on its way. The screen closes at once on confirm, so the mark
// lives beside it: a screen opened again meanwhile ignores its confirm until the answer arrived.
const confirming = { current: false };

export function RenameScreen({ page, files, onClose }: RenameScreenProps) {
  const api = useApi();
  const [match, setMatch] = useState("");
  const [pattern, setPattern] = useState("$&");
  const [start, setStart] = useState(1);
  const [startText, setStartText] = useState("1");
  const caret = useRef<number | null>(null);
  const patternField = () => document.getElementById(PATTERN_FIELD) as HTMLInputElement | null;

  useEffect(() => {
    if (caret.current === null) return;
    const at = caret.current;
    caret.current = null;
    const frame = requestAnimationFrame(() => {
      patternField()?.focus();
      patternField()?.setSelectionRange(at, at);
    });
    return () => cancelAnimationFrame(frame);
  }, [pattern]);

  const rule = { match, pattern, start };
  const renamed = files.map((file, i) => newName(file.name, i, files.length, rule));

  const insert = (placeholder: string) => {
    const field = patternField();
    const selection = field ? { start: field.selectionStart ?? pattern.length, end: field.selectionEnd ?? pattern.length } : null;
    const next = insertAt(pattern, placeholder, selection);
    caret.current = next.caret;
    setPattern(next.pattern);
  };

  const back = () => {
    onClose();
    api.setRenameMode(false);
  };

  const confirm = () => {
    if (confirming.current) return;
    confirming.current = true;
    onClose();
    api.setRenameMode(false);
    api
      .renameFiles(files.map((file, i) => ({ file, newName: renamed[i] })))
      .catch((err: unknown) => console.error("renaming the files failed", err))
      .finally(() => (confirming.current = false));
  };

  return (
    <div className="rename-screen">
      <div className="rename-screen__header">
        <RoundButton className="header__button" aria-label="Back" title="Back" onClick={back}>
          <BackIcon />
        </RoundButton>
        <div className="rename-screen__title">
          <h1>{`Rename\u00a0${countOf(files.length, "file", "\u00a0")}`}</h1>
          <span>{page.activeFolder?.name ?? ""}</span>
        </div>
        <RoundButton className="header__button rename-screen__confirm" aria-label="Rename" title="Rename" onClick={confirm}>
          <CheckIcon />
        </RoundButton>
      </div>
      <section className="rename-screen__preview" aria-label="Preview">
        <h2>Preview</h2>
        <ol>
          {previewRows(renamed).map((name, i) => (
            <li key={i}>{name}</li>
          ))}
        </ol>
      </section>
      <div className="rename-screen__fields">
        <Input aria-label="Match (optional)" placeholder="Match (optional)" value={match} onChange={(e) => setMatch(e.target.value)} />
        <Input
          id={PATTERN_FIELD}
          aria-label="Pattern"
          placeholder="Pattern"
          value={pattern}
          onChange={(e) => setPattern(e.target.value)}
        />
        {numbersFiles(pattern) && (
          <label className="rename-screen__start">
            Start sequence from
            <Input
              inputMode="numeric"
              value={startText}
              onChange={(e) => {
                const next = startField(e.target.value, start);
                setStartText(next.text);
                setStart(next.start);
              }}
            />
          </label>
        )}
        <div className="rename-screen__placeholders">
          <Button variant="secondary" startContent={<NameIcon />} onClick={() => insert("$&")}>
            Current Name
          </Button>
          <Button variant="secondary" startContent={<AscendingIcon />} onClick={() => insert("$nn")} aria-label="Number ascending">
            Number
          </Button>
          <Button variant="secondary" startContent={<DescendingIcon />} onClick={() => insert("$NN")} aria-label="Number descending">
            Number
          </Button>
        </div>
      </div>
    </div>
  );
}
