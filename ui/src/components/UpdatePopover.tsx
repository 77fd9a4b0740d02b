// The workspace header's update menu: a button that toggles a popover which asks
// for the latest published release and compares it with this build. A check runs
// only on opening and on "重新检查"; the popover keeps no earlier result.
import { useEffect, useState } from 'preact/hooks';
import { CloseIcon, RefreshIcon } from '../icons';
import { APP_VERSION, checkForUpdate, releasePageUrl, type UpdateCheckState } from '../update';

export interface UpdateMenuProps {
  // The workspace's `updateOpen`.
  open: boolean;
  // Called with the new open state by the header button and the close button.
  onOpenChange: (open: boolean) => void;
}

export interface UpdatePopoverProps {
  onClose: () => void;
}

const RESULT_TEXT: Readonly<Record<UpdateCheckState['state'], string>> = {
  checking: '正在检查更新…',
  error: '检查失败，请稍后重试。',
  available: '发现新版本 v',
  current: '当前已是最新版',
};

// Mounted only while open, so every opening starts from "checking" with a new check,
// and closing drops the answer of a check still under way.
export function UpdatePopover({ onClose }: UpdatePopoverProps) {
  const [result, setResult] = useState<UpdateCheckState>({ state: 'checking' });
  const [retry, setRetry] = useState(0);

  useEffect(() => {
    let cancelled = false;
    const abort = new AbortController();
    setResult({ state: 'checking' });
    checkForUpdate(abort.signal).then((answer) => {
      if (!cancelled) setResult(answer);
    });
    return () => {
      cancelled = true;
      abort.abort();
    };
  }, [retry]);

  const latestVersion = result.state === 'available' || result.state === 'current' ? result.latestVersion : null;
  const text = RESULT_TEXT[result.state] + (result.state === 'available' ? result.latestVersion : '');

  return (
    <section class="update-popover" role="dialog" aria-label="软件更新">
      <div class="update-heading">
        <strong>软件更新</strong>
        <button type="button" class="update-close" aria-label="关闭" onClick={onClose}>
          <CloseIcon size={16} aria-hidden="true" />
        </button>
      </div>
      <div class="update-row">
        <span>当前版本</span>
        <code>v{APP_VERSION}</code>
      </div>
      <p class={result.state === 'available' ? 'update-result is-available' : 'update-result'} role="status">
        {text}
      </p>
      {latestVersion !== null && (
        <div class="update-row">
          <span>最新版本</span>
          <code>v{latestVersion}</code>
        </div>
      )}
      {latestVersion !== null && result.state === 'available' && (
        <a class="update-link" href={releasePageUrl(latestVersion)} target="_blank" rel="noreferrer">
          查看更新
        </a>
      )}
      {(result.state === 'error' || result.state === 'current') && (
        <button
          type="button"
          class="update-retry"
          onClick={() => {
            // Shown at once, before the new check's effect runs.
            setResult({ state: 'checking' });
            setRetry((count) => count + 1);
          }}
        >
          重新检查
        </button>
      )}
    </section>
  );
}

export function UpdateMenu({ open, onOpenChange }: UpdateMenuProps) {
  return (
    <div class="update-menu">
      <button
        type="button"
        class="icon-button"
        aria-label="更新"
        title="检查更新"
        aria-expanded={open ? 'true' : 'false'}
        onClick={() => onOpenChange(!open)}
      >
        <RefreshIcon size={18} aria-hidden="true" />
      </button>
      {open && <UpdatePopover onClose={() => onOpenChange(false)} />}
    </div>
  );
}
