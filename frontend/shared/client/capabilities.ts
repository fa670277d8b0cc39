// What the platform offers; until the native side answers, everything counts as there.
export interface Capabilities {
  globalInput: boolean;
  fileProperties: boolean;
  customStorageLocation: boolean;
}

export const allCapabilities: Capabilities = {
  globalInput: true,
  fileProperties: true,
  customStorageLocation: true,
};

export function readCapabilities(answer: unknown): Capabilities {
  const given = (answer ?? {}) as Partial<Record<keyof Capabilities, unknown>>;
  const flag = (key: keyof Capabilities) => given[key] !== false;
  return {
    globalInput: flag("globalInput"),
    fileProperties: flag("fileProperties"),
    customStorageLocation: flag("customStorageLocation"),
  };
}
