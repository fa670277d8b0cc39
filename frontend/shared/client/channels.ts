// Channel names that a page uses before its facade exists.

// The list of every stored file; its name is cut short on the native side.
export const STORED_FILES_CHANNEL = "get-all-images-from-storag";

// The editor window's file: a window made for it finds the first one waiting as it starts.
export const EDITOR_DATA_CHANNEL = "editor-data";

// The settings' active folder: read synchronously by the facade, asked early as a request.
export const ACTIVE_FOLDER_CHANNEL = "get-active-folder";
