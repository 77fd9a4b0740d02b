// The home page with a stored account: tops it up with a further card code and
// leads into the workspace.
import { useState } from 'preact/hooks';
import { IN_DESKTOP_SHELL, rechargeCustomer } from '../api';
import { trimWhite } from '../checks';
import { CustomerApiError, messageOf } from '../errors';
import { SpinnerIcon } from '../icons';
import type { AccountRecord } from '../store';

export interface TopUpScreenProps {
  account: AccountRecord;
  storageWritable: boolean;
  onSuccess: (record: AccountRecord) => void;
  onOpen: () => void;
}

// "HTTP 400 · 业务码 400 · INVALID_REQUEST": the parts of the failure that apply.
export function diagnosticLine(failure: CustomerApiError): string {
  const parts: string[] = [];
  const { status, code, reason } = failure;
  if (typeof status === 'number' && status >= 100 && status <= 599) parts.push(`HTTP ${status}`);
  if (typeof code === 'number') parts.push(`业务码 ${code}`);
  if (typeof reason === 'string' && /^[A-Z0-9_:-]{1,128}$/.test(reason)) parts.push(reason);
  return parts.join(' · ');
}

export function TopUpScreen({ account, storageWritable, onSuccess, onOpen }: TopUpScreenProps) {
  const [code, setCode] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const [diagnostic, setDiagnostic] = useState('');

  async function submit(event: Event) {
    event.preventDefault();
    setError('');
    setDiagnostic('');
    setRunning(true);
    try {
      const result = await rechargeCustomer(account.id, code);
      const expiresAt = 'expiresAt' in result ? (result.expiresAt as string | null) : account.expiresAt;
      onSuccess({ ...account, expiresAt });
      setCode('');
    } catch (failure) {
      if (failure instanceof CustomerApiError) setDiagnostic(diagnosticLine(failure));
      setError(messageOf(failure, '激活失败，请稍后重试。'));
    } finally {
      setRunning(false);
    }
  }

  return (
    <main class="activation-shell">
      <section class="activation-panel">
        <header class="brand">Velloran</header>
        <h1>为当前账号续充</h1>
        <p class="intro">新卡密将充值到当前登录账号。</p>
        <form onSubmit={submit}>
          <label data-tour-id="activation-code">
            卡密
            <input
              type="text"
              placeholder="输入卡密"
              autocomplete="off"
              required
              value={code}
              onInput={(event) => setCode(event.currentTarget.value)}
            />
          </label>
          {error && (
            <p class="form-error" role="alert">
              {error}
            </p>
          )}
          <p class="diagnostic" aria-live="polite">
            {diagnostic}
          </p>
          <button
            type="submit"
            class="primary"
            data-tour-id="activation-submit"
            disabled={!IN_DESKTOP_SHELL || running || trimWhite(code) === ''}
          >
            {running ? (
              <>
                <SpinnerIcon class="spin" aria-hidden="true" />
                正在验证
              </>
            ) : (
              '增加额度'
            )}
          </button>
        </form>
        <button type="button" class="open-workspace" data-tour-id="open-workspace" onClick={onOpen}>
          进入工作区
        </button>
        {!storageWritable && (
          <p class="form-error" role="alert">
            本地保存不可用。
          </p>
        )}
      </section>
    </main>
  );
}
