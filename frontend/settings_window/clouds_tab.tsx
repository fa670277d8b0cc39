// Clouds: connect, sync and disconnect each provider.
import { useEffect, useRef, useState } from "react";
import { CloudIcon, UnlinkIcon } from "../shared/ui/icons";
import { ListButton } from "../shared/ui/list_button";
import {
  cancelConnect,
  type CloudProgress,
  type CloudsView,
  type CloudStatus,
  endConnect,
  endSync,
  initialClouds,
  type Provider,
  providers,
  startConnect,
  startSync,
  withProgress,
  withStatuses,
} from "./clouds_state";
import { TabHeader } from "./controls";
import { ProviderLogo } from "./provider_logos";
import { useApi } from "../shared/client/api_context";
import { removeOnAbort } from "../shared/client/listening";

const report = (what: string) => (err: unknown) => console.error(`${what} failed`, err);

const asStatus = (id: Provider, answer: unknown): CloudStatus | null => {
  const s = answer as CloudStatus | null;
  return s && s.provider === id ? s : null;
};

export function CloudsTab() {
  const api = useApi();
  const [view, setView] = useState<CloudsView>(initialClouds);
  const connectRuns = useRef(0);

  useEffect(() => {
    api.getCloudStatuses().then((list: unknown) => setView((v) => withStatuses(v, list)), report("Reading the cloud statuses"));
    const effect = new AbortController();
    removeOnAbort(effect.signal, api.onCloudAuthProgress((p: CloudProgress) => setView((v) => withProgress(v, p))));
    return () => effect.abort();
  }, [api]);

  const connect = (id: Provider) => {
    const run = ++connectRuns.current;
    setView((v) => startConnect(v, id, run));
    api.connectCloud(id).then(
      (answer: unknown) => setView((v) => endConnect(v, id, run, asStatus(id, answer))),
      (err: unknown) => {
        report(`Connecting ${id}`)(err);
        setView((v) => endConnect(v, id, run, { provider: id, state: "error", error: (err as Error).message }));
      },
    );
  };

  const cancel = (id: Provider) => {
    api.cancelCloudConnect(id);
    setView((v) => cancelConnect(v, id));
  };

  const disconnect = (id: Provider) => {
    api.disconnectCloud(id).then((answer: unknown) => {
      const status = asStatus(id, answer);
      if (status) setView((v) => withStatuses(v, [status]));
    }, report(`Disconnecting ${id}`));
  };

  const sync = (id: Provider) => {
    setView((v) => startSync(v, id));
    api
      .syncCloud(id)
      .catch(report(`Syncing ${id}`))
      .finally(() => setView((v) => (v.syncing.has(id) ? endSync(v, id, false) : v)));
  };

  const stop = (id: Provider) => {
    api.cancelSync(id);
    setView((v) => endSync(v, id, true));
  };

  return (
    <>
      <TabHeader title="Clouds" description="Connect your cloud storage accounts to sync files automatically" icon={<CloudIcon />} />
      <div className="settings-card">
        {providers.map(({ id, name }) => {
          const status = view.statuses[id];
          const syncing = view.syncing.has(id);
          const error = view.errors[id] ?? (status.state === "error" ? status.error : undefined);
          return (
            <div className="settings-row cloud-row" key={id} data-provider={id}>
              <div className="settings-row__main">
                <div className="cloud-row__name">
                  <ProviderLogo provider={id} />
                  <span className="settings-row__title">{name}</span>
                </div>
                <div className="cloud-row__controls">
                  {status.state === "unavailable" ? (
                    <p className="settings__unavailable">Not available in this build</p>
                  ) : view.connecting === id ? (
                    <ListButton cancel onClick={() => cancel(id)}>
                      Cancel
                    </ListButton>
                  ) : status.state === "connected" ? (
                    <>
                      <ListButton disabled={syncing} className={syncing ? "cloud-row__syncing" : undefined} onClick={() => sync(id)}>
                        {syncing ? (view.progress[id] ?? "Syncing...") : "Sync"}
                      </ListButton>
                      {syncing && (
                        <ListButton cancel onClick={() => stop(id)}>
                          Stop
                        </ListButton>
                      )}
                      <button
                        type="button"
                        className="cloud-row__disconnect"
                        aria-label={`Disconnect ${name}`}
                        title="Disconnect"
                        disabled={syncing}
                        onClick={() => disconnect(id)}
                      >
                        <UnlinkIcon />
                      </button>
                    </>
                  ) : (
                    <ListButton disabled={view.connecting !== null} onClick={() => connect(id)}>
                      {`Connect ${name}`}
                    </ListButton>
                  )}
                </div>
              </div>
              {view.connecting === id && view.progress[id] && <div className="cloud-row__progress">{view.progress[id]}</div>}
              {error && (
                <div className="cloud-row__error" role="alert">
                  {error}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <p className="settings-note">Tovik saves your files to a "Tovik Cloud" folder in each connected account.</p>
    </>
  );
}
