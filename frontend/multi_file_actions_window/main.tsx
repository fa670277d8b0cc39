import { renderPage } from "../shared/client/page_root";
import { MultiFileActionsApp } from "./app";

renderPage(<MultiFileActionsApp />);
