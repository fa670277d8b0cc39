// What the platform offers; until the native side answers, everything counts as there.
export interface Capabilities {
  globalInput: boolean;
  fileProperties: boolean;
  customStorageLocation: boolean;
  // The build has an update source, so an update check can run.
  updates: boolean;
}

export const allCapabilities: Capabilities = {
  globalInput: true,
  fileProperties: true,
  customStorageLocation: true,
  updates: true,
};

export function readCapabilities(answer: unknown): Capabilities {
  const given = (answer ?? {}) as Partial<Record<keyof Capabilities, unknown>>;
  const flag = (key: keyof Capabilities) => given[key] !== false;
  return {
    globalInput: flag("globalInput"),
    fileProperties: flag("fileProperties"),
    customStorageLocation: flag("customStorageLocation"),
    updates: flag("updates"),
  };
}
