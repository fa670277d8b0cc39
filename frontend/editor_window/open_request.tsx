// The question before another file replaces unsaved edits.
import { Button } from "../shared/ui/components";
import { discardQuestion } from "./status";

interface OpenRequestProps {
  next: string;
  current: string;
  onCancel(): void;
  onDiscard(): void;
}

export function OpenRequest({ next, current, onCancel, onDiscard }: OpenRequestProps) {
  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="open-request-title">
        <h2 id="open-request-title" className="modal__title">
          Discard unsaved changes?
        </h2>
        <p className="modal__text">{discardQuestion(next, current)}</p>
        <div className="modal__actions">
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onDiscard} autoFocus>
            Discard
          </Button>
        </div>
      </div>
    </div>
  );
}
