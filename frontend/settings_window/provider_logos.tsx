// Small marks for the three cloud providers, drawn in their brand colours.
import type { Provider } from "./clouds_state";

const logos: Record<Provider, React.ReactNode> = {
  drive: (
    <>
      <path d="M8.2 3h7.6l7 12.2h-7.6z" fill="#ffba00" />
      <path d="M8.2 3 1.2 15.2 5 21.8l7-12.2z" fill="#00a85b" />
      <path d="M5 21.8h14l3.8-6.6H8.8z" fill="#2684fc" />
    </>
  ),
  onedrive: (
    <path
      d="M9.6 8.4a5.6 5.6 0 0 1 10 2.3 4.1 4.1 0 0 1 .6 8.1H6.4a4.3 4.3 0 0 1-.9-8.5 5.5 5.5 0 0 1 4.1-1.9z"
      fill="#0f78d4"
    />
  ),
  dropbox: (
    <path
      d="m7 3.5-5 3.2 5 3.2-5 3.2 5 3.2 5-3.2-5-3.2 5-3.2zm10 0-5 3.2 5 3.2 5-3.2zm-5 9.6 5 3.2 5-3.2-5-3.2zm-5 4.4 5 3.2 5-3.2-5-3.2z"
      fill="#0061fe"
    />
  ),
};

export function ProviderLogo({ provider }: { provider: Provider }) {
  return (
    <svg className="cloud-row__logo" viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
      {logos[provider]}
    </svg>
  );
}
