// The parts around the drop page's files: the header, the footer, the folders view, the drop
// targets, the top strip and the batch rename screen.
import "./chrome.css";

export type { ChromeActions, ChromePage, ChromeProps, RenameScreenProps } from "./chrome_props";
export { DropTargets } from "./drop_targets";
export { Footer } from "./footer";
export { FoldersView } from "./folders_view";
export { Header } from "./header";
export { RenameScreen } from "./rename_screen";
export { TopStrip } from "./top_strip";
