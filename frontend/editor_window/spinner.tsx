import { ClipLoader } from "react-spinners";

// Shown while there is no file yet and while an editor's code loads.
export function Spinner() {
  return (
    <div className="editor-spinner" role="progressbar" aria-label="Loading">
      <ClipLoader size={28} color="var(--content-600)" />
    </div>
  );
}
