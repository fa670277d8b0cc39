// The question before another file replaces unsaved edits.
import { useRef } from "react";
import { Button } from "../shared/ui/components";
import { Modal } from "./modal";
import { discardQuestion } from "./status";

interface OpenRequestProps {
  next: string;
  current: string;
  onCancel(): void;
  onDiscard(): void;
}

export function OpenRequest({ next, current, onCancel, onDiscard }: OpenRequestProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Modal safeChoice={cancel} aria-labelledby="open-request-title">
      <h2 id="open-request-title" className="modal__title">
        Discard unsaved changes?
      </h2>
      <p className="modal__text">{discardQuestion(next, current)}</p>
      <div className="modal__actions">
        <Button ref={cancel} variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button onClick={onDiscard}>Discard</Button>
      </div>
    </Modal>
  );
}
