import { renderPage } from "../shared/client/page_root";
import { FileActionsApp } from "./app";

renderPage(<FileActionsApp />);
