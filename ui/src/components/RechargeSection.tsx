// Tops the workspace's account up with a further card code.
import { useRef, useState } from 'preact/hooks';
import { rechargeCustomer } from '../api';
import { trimWhite } from '../checks';
import { messageOf } from '../errors';
import { PlusIcon, SpinnerIcon } from '../icons';
import type { AccountRecord } from '../store';

export interface RechargeSectionProps {
  account: Pick<AccountRecord, 'id' | 'expiresAt'>;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  // The top-up went through; the workspace loads what it changed.
  onRecharged: () => void;
  // Sets the workspace's error line; '' clears it.
  onPageError: (message: string) => void;
}

export function RechargeSection({ account, onUpdate, onRecharged, onPageError }: RechargeSectionProps) {
  const [code, setCode] = useState('');
  const [recharging, setRecharging] = useState(false);
  const [message, setMessage] = useState('');
  // The record as it stands when the answer arrives.
  const latest = useRef(account);
  latest.current = account;

  async function recharge() {
    const accountId = account.id;
    setRecharging(true);
    onPageError('');
    setMessage('');
    try {
      const result = await rechargeCustomer(accountId, code);
      const expiresAt = 'expiresAt' in result ? (result.expiresAt as string | null) : latest.current.expiresAt;
      onUpdate(accountId, { expiresAt });
      setCode('');
      setMessage('额度已增加，正在同步服务端数据。');
      onRecharged();
    } catch (failure) {
      onPageError(messageOf(failure, '增加额度失败。'));
    } finally {
      setRecharging(false);
    }
  }

  return (
    <section class="recharge-section" data-tour-id="recharge">
      <div class="recharge-title">
        <span class="recharge-icon">
          <PlusIcon size={18} aria-hidden="true" />
        </span>
        <div>
          <strong>增加额度</strong>
          <p>新卡密将充值到当前设备账号</p>
        </div>
      </div>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          recharge();
        }}
      >
        <input
          type="text"
          placeholder="输入新卡密"
          aria-label="新卡密"
          autocomplete="off"
          required
          value={code}
          onInput={(event) => setCode(event.currentTarget.value)}
        />
        <button type="submit" disabled={recharging || trimWhite(code) === ''}>
          {recharging ? (
            <>
              <SpinnerIcon size={14} class="spin" aria-hidden="true" />
              正在增加
            </>
          ) : (
            '增加额度'
          )}
        </button>
      </form>
      {message && (
        <p class="form-success" role="status">
          {message}
        </p>
      )}
    </section>
  );
}
