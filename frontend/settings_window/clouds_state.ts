// The Clouds tab's state: the providers' statuses, the one sign-in under way, the syncs that run,
// and the progress and error text of each provider.

export type Provider = "drive" | "onedrive" | "dropbox";

export const providers: readonly { id: Provider; name: string }[] = [
  { id: "drive", name: "Google Drive" },
  { id: "onedrive", name: "Microsoft OneDrive" },
  { id: "dropbox", name: "Dropbox" },
];

// "unavailable": this build has no registration with the provider, so it can't connect.
export type CloudState = "connected" | "disconnected" | "error" | "connecting" | "unavailable";

export interface CloudStatus {
  provider: Provider;
  state: CloudState;
  error?: string;
  connectedAt?: number;
}

export interface CloudProgress {
  provider: Provider;
  stage: "url_ready" | "waiting" | "success" | "error" | "syncing";
  url?: string;
  error?: string;
  current?: number;
  total?: number;
}

export interface CloudsView {
  statuses: Record<Provider, CloudStatus>;
  connecting: Provider | null;
  // Which connect the page started last: an older one of the same provider that answers late
  // (cancelled, then connected again) must not end the newer one.
  connectRun: number;
  syncing: ReadonlySet<Provider>;
  progress: Partial<Record<Provider, string>>;
  errors: Partial<Record<Provider, string>>;
}

export const isProvider = (value: unknown): value is Provider =>
  providers.some((p) => p.id === value);

export function initialClouds(): CloudsView {
  const statuses = {} as Record<Provider, CloudStatus>;
  for (const { id } of providers) statuses[id] = { provider: id, state: "disconnected" };
  return { statuses, connecting: null, connectRun: 0, syncing: new Set(), progress: {}, errors: {} };
}

const without = <T extends object>(map: T, key: keyof T): T => {
  const copy = { ...map };
  delete copy[key];
  return copy;
};

// Statuses from the native side replace those of their providers; others are ignored.
export function withStatuses(view: CloudsView, list: unknown): CloudsView {
  if (!Array.isArray(list)) return view;
  const statuses = { ...view.statuses };
  for (const item of list as CloudStatus[]) {
    if (item && isProvider(item.provider)) statuses[item.provider] = item;
  }
  return { ...view, statuses };
}

export function withProgress(view: CloudsView, p: CloudProgress): CloudsView {
  if (!p || !isProvider(p.provider)) return view;
  const id = p.provider;
  switch (p.stage) {
    case "url_ready":
      return { ...view, progress: { ...view.progress, [id]: "Opening browser..." } };
    case "waiting":
      return { ...view, progress: { ...view.progress, [id]: "Waiting for authorization..." } };
    case "syncing":
      return { ...view, progress: { ...view.progress, [id]: `Syncing ${p.current ?? 0}/${p.total ?? 0}...` } };
    case "success":
      return { ...view, progress: without(view.progress, id) };
    case "error":
      return {
        ...view,
        progress: without(view.progress, id),
        errors: { ...view.errors, [id]: p.error || "Sync failed" },
      };
    default:
      return view;
  }
}

// A new sign-in starts clean: the error of an earlier one no longer says anything.
export function startConnect(view: CloudsView, id: Provider, run: number): CloudsView {
  return {
    ...view,
    connecting: id,
    connectRun: run,
    statuses: { ...view.statuses, [id]: { provider: id, state: "connecting" } },
    errors: without(view.errors, id),
  };
}

// The answer of the connect `run`; a sign-in cancelled meanwhile keeps the row as the cancel left
// it, and so does a newer sign-in of the same provider.
export function endConnect(view: CloudsView, id: Provider, run: number, status: CloudStatus | null): CloudsView {
  if (view.connecting !== id || view.connectRun !== run) return view;
  const statuses = status ? { ...view.statuses, [id]: status } : view.statuses;
  return { ...view, connecting: null, statuses };
}

export function cancelConnect(view: CloudsView, id: Provider): CloudsView {
  return {
    ...view,
    connecting: null,
    statuses: { ...view.statuses, [id]: { provider: id, state: "disconnected" } },
    progress: without(view.progress, id),
  };
}

export function startSync(view: CloudsView, id: Provider): CloudsView {
  return { ...view, syncing: new Set(view.syncing).add(id), errors: without(view.errors, id) };
}

export function endSync(view: CloudsView, id: Provider, stopped: boolean): CloudsView {
  const syncing = new Set(view.syncing);
  syncing.delete(id);
  return { ...view, syncing, progress: stopped ? without(view.progress, id) : view.progress };
}
